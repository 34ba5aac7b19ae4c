// The real quor-core against two servers that answer every request line with a line of
// the same size, all on this machine's sockets and driven by the same bare client:
//
// - the Asio echo: one thread and one event loop like the agent's, in a process of its own
//   (forked from this one), so that it pays the same switches between processes;
// - the bare echo (blocking_echo_server, in C): one thread and blocking calls, nothing but
//   the socket; the floor any local server can reach.
//
// The agent is started as its own process on a private data folder. The ratios are what the
// agent's own work costs: the token check, the JSON, the state and the saving.
//
//   agent_server_bench [--rounds=N] [--agent=PATH] [--bare=PATH] [--echo-in-process]
//                      [--cpus=SERVER,CLIENT]
//
// --cpus pins the servers (the agent and both echoes, with every thread they start) to the
// CPU SERVER and the clients to the CPU CLIENT: the same number puts them side by side on
// one CPU, two numbers on two CPUs, so that the scheduler's placement does not move the
// figures.
//
// --echo-in-process runs the Asio echo on a thread of this process instead, as the first
// figures were measured: its answers then need no switch to another address space, which
// flatters the baseline's latency on virtual machines.
//
// Each round measures the three one after the other (the order turning), so that all see
// the same load on the machine; the figures are medians over the rounds.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "echo_server.hpp"
#include "figures.hpp"
#include "platform/paths.hpp"
#include "raw_client.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The same answer to every request line, as the agent gives, without the agent's work.
struct FixedAnswer {
  std::string line;
  const std::string& operator()(std::string_view) const { return line; }
};
using EchoServer = brenvo::bench::EchoServer<FixedAnswer>;

struct Target {
  std::string name;
  std::string socket_path;
};

std::string g_request;

// Per-request latencies in microseconds, one client, `count` requests in a row.
std::vector<double> latencies(const Target& target, int count) {
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    if (brenvo::bench::raw_round_trip(target.socket_path, g_request).empty()) {
      std::fprintf(stderr, "%s: a request failed\n", target.name.c_str());
      std::exit(1);
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return micros;
}

// Requests per second with `clients` threads, each sending `per_client` in a row.
double throughput(const Target& target, int clients, int per_client) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      ready.fetch_add(1);
      while (!go.load())
        std::this_thread::yield();
      for (int i = 0; i < per_client; ++i) {
        if (brenvo::bench::raw_round_trip(target.socket_path, g_request).empty()) {
          failures.fetch_add(1);
        }
      }
    });
  }
  while (ready.load() < clients)
    std::this_thread::yield();
  const auto start = Clock::now();
  go.store(true);
  for (auto& t : threads)
    t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (failures.load() != 0) {
    std::fprintf(stderr, "%s: %d requests failed\n", target.name.c_str(), failures.load());
    std::exit(1);
  }
  return clients * per_client / seconds;
}

// Starts `argv` with its output in `log`; -1 when it did not start.
pid_t start_program(std::vector<std::string> argv, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::vector<char*> args;
  for (auto& a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

// The echo server in a child process, serving until SIGTERM; -1 when it did not start.
// Forked while this process has no other thread.
pid_t start_echo_process(const std::string& path, const std::string& answer) {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::sigprocmask(SIG_BLOCK, &term, nullptr);  // before the server's thread, which inherits it
  {
    EchoServer server(path, FixedAnswer{answer});
    int sig = 0;
    ::sigwait(&term, &sig);
  }
  ::_exit(0);
}

bool answers(const std::string& path) {
  for (int i = 0; i < 200; ++i) {
    if (!brenvo::bench::raw_round_trip(path, g_request).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

struct Options {
  int rounds = 7;
  std::string agent;
  std::string bare;
  bool echo_in_process = false;
  int server_cpu = -1;  // -1: not pinned
  int client_cpu = -1;
};

// Pins the calling thread, and every thread and process it starts from now on, to `cpu`.
bool pin_to(int cpu) {
  if (cpu < 0) return true;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(static_cast<std::size_t>(cpu), &set);
  if (::sched_setaffinity(0, sizeof set, &set) == 0) return true;
  std::fprintf(stderr, "cannot pin to CPU %d\n", cpu);
  return false;
}

Options read_options(int argc, char** argv) {
  Options o;
  std::error_code ec;
  const auto here = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  o.agent = (here / "quor-core").string();
  o.bare = (here / "blocking_echo_server").string();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.starts_with("--rounds=")) {
      o.rounds = std::max(1, std::atoi(a.c_str() + 9));
    } else if (a.starts_with("--agent=")) {
      o.agent = a.substr(8);
    } else if (a.starts_with("--bare=")) {
      o.bare = a.substr(7);
    } else if (a == "--echo-in-process") {
      o.echo_in_process = true;
    } else if (a.starts_with("--cpus=") &&
               std::sscanf(a.c_str() + 7, "%d,%d", &o.server_cpu, &o.client_cpu) == 2 &&
               o.server_cpu >= 0 && o.client_cpu >= 0 && o.server_cpu < CPU_SETSIZE &&
               o.client_cpu < CPU_SETSIZE) {
      continue;
    } else {
      std::fprintf(stderr,
                   "usage: agent_server_bench [--rounds=N] [--agent=PATH] [--bare=PATH] "
                   "[--echo-in-process] [--cpus=SERVER,CLIENT] [--figures=FILE]\n");
      std::exit(2);
    }
  }
  return o;
}

// The rounds over the three targets (the agent first in the list) and the table of medians.
void measure(const Options& options, const std::vector<Target>& targets, std::size_t bytes,
             brenvo::bench::Figures& figures) {
  std::printf(
      "status answer: %zu bytes; %d rounds, agent, Asio echo and bare echo in turn; "
      "Asio echo %s\n",
      bytes, options.rounds,
      options.echo_in_process ? "on a thread of the client's process" : "in a process of its own");
  if (options.server_cpu >= 0) {
    std::printf("servers pinned to CPU %d, clients to CPU %d\n", options.server_cpu,
                options.client_cpu);
  }
  constexpr int kInARow = 400;
  const std::vector<int> client_counts = {16, 32, 64};
  constexpr int kTotalPerThroughput = 3200;
  const std::size_t n = targets.size();
  std::vector<std::vector<double>> p50(n), p99(n);
  std::vector<std::vector<std::vector<double>>> rate(
      n, std::vector<std::vector<double>>(client_counts.size()));
  for (const auto& t : targets)
    (void)latencies(t, 100);  // warm each up
  for (int r = 0; r < options.rounds; ++r) {
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t which = (k + static_cast<std::size_t>(r)) % n;
      const auto micros = latencies(targets[which], kInARow);
      p50[which].push_back(brenvo::bench::percentile(micros, 0.50));
      p99[which].push_back(brenvo::bench::percentile(micros, 0.99));
    }
    for (std::size_t c = 0; c < client_counts.size(); ++c) {
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t which = (k + static_cast<std::size_t>(r)) % n;
        rate[which][c].push_back(
            throughput(targets[which], client_counts[c], kTotalPerThroughput / client_counts[c]));
      }
    }
  }
  using brenvo::bench::median;
  std::printf("%-26s %11s %11s %11s %9s %9s\n", "case", "agent", "asio echo", "bare echo", "/asio",
              "/bare");
  const auto row = [&figures](const char* name, const char* unit, double a, double e, double b) {
    std::printf("%-26s %8.1f %2s %8.1f %2s %8.1f %2s %8.2fx %8.2fx\n", name, a, unit, e, unit, b,
                unit, a / e, a / b);
    const std::string figure = name;
    figures.set(figure + ": agent", a);
    figures.set(figure + ": Asio echo", e);
    figures.set(figure + ": bare echo", b);
    figures.set(figure + ": agent / Asio echo", a / e);
    figures.set(figure + ": agent / bare echo", a / b);
  };
  row("status, 1 client, p50", "us", median(p50[0]), median(p50[1]), median(p50[2]));
  row("status, 1 client, p99", "us", median(p99[0]), median(p99[1]), median(p99[2]));
  for (std::size_t c = 0; c < client_counts.size(); ++c) {
    char name[64];
    std::snprintf(name, sizeof name, "status, %d clients, /s", client_counts[c]);
    row(name, "", median(rate[0][c]), median(rate[1][c]), median(rate[2][c]));
  }
}

}  // namespace

int main(int argc, char** argv) {
  brenvo::bench::Figures figures = brenvo::bench::Figures::from_arguments(argc, argv);
  const Options options = read_options(argc, argv);
  std::string folder =
      (std::filesystem::temp_directory_path() / "brenvo-agent-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  const std::string data = folder + "/data";
  const std::string run = folder + "/run";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(run);
  std::filesystem::permissions(data, std::filesystem::perms::owner_all);
  std::filesystem::permissions(run, std::filesystem::perms::owner_all);
  // Set before any thread starts; the agent inherits them.
  ::setenv("QUOR_DATA_DIR", data.c_str(), 1);   // NOLINT(concurrency-mt-unsafe)
  ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  ::setenv("USERNAME", "bench", 1);             // NOLINT(concurrency-mt-unsafe)
  const Target agent{"agent", brenvo::platform::agent_socket_path()};
  const Target echo{"echo", run + "/echo.sock"};
  const Target bare{"bare", run + "/bare.sock"};

  // The servers are started pinned to their CPU, and the clients then run on theirs.
  if (!pin_to(options.server_cpu)) return 1;
  const pid_t pid = start_program({options.agent}, folder + "/agent.log");
  if (pid < 0) {
    std::fprintf(stderr, "cannot start %s\n", options.agent.c_str());
    return 1;
  }
  std::string answer;
  for (int i = 0; i < 200 && answer.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string token = trimmed(read_text(data + "/control.token"));
    if (token.empty()) continue;
    g_request = "{\"id\":1,\"method\":\"status\",\"params\":null,\"token\":\"" + token + "\"}\n";
    answer = brenvo::bench::raw_round_trip(agent.socket_path, g_request);
  }
  int status = 0;
  if (answer.empty() || answer.find("\"ok\":true") == std::string::npos) {
    std::fprintf(stderr, "the agent did not answer status: %s\n%s", answer.c_str(),
                 read_text(folder + "/agent.log").c_str());
    status = 1;
  } else {
    std::optional<EchoServer> in_process;
    pid_t echo_pid = -1;
    if (options.echo_in_process) {
      in_process.emplace(echo.socket_path, FixedAnswer{answer});
    } else {
      echo_pid = start_echo_process(echo.socket_path, answer);
    }
    const std::string answer_file = folder + "/answer";
    std::ofstream(answer_file, std::ios::binary) << answer;
    const pid_t bare_pid =
        start_program({options.bare, bare.socket_path, answer_file}, folder + "/bare.log");
    if (!pin_to(options.client_cpu)) {
      status = 1;
    } else if (!answers(echo.socket_path) || bare_pid < 0 || !answers(bare.socket_path)) {
      std::fprintf(stderr, "an echo server did not answer\n%s",
                   read_text(folder + "/bare.log").c_str());
      status = 1;
    } else {
      measure(options, {agent, echo, bare}, answer.size(), figures);
      if (!figures.write()) status = 1;
    }
    for (const pid_t server : {echo_pid, bare_pid}) {
      if (server <= 0) continue;
      ::kill(server, SIGTERM);
      int ignored = 0;
      ::waitpid(server, &ignored, 0);
    }
  }
  ::kill(pid, SIGTERM);
  int ignored = 0;
  ::waitpid(pid, &ignored, 0);
  std::filesystem::remove_all(folder);
  return status;
}
