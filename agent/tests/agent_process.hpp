#pragma once
// Test support: the real quor-core in a fresh temporary folder, and a small client that
// speaks one line each way over its socket.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/paths.hpp"
#include "shared/agent_socket.hpp"
#include "shared/json.hpp"
#include "support/test_support.hpp"

extern char** environ;

namespace brenvo::agent::testing {

using shared::Json;

// A connected socket to `path`, or -1.
inline int connect_to(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  timeval tv{15, 0};  // a hung agent fails the test instead of hanging it
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

inline bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Everything until the agent closes; nullopt on a read error (a time-out included).
inline std::optional<std::string> read_to_end(int fd) {
  std::string out;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return out;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ECONNRESET) return out;
      return std::nullopt;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

class AgentProcess {
 public:
  explicit AgentProcess(std::optional<Json> scenario = std::nullopt) {
    data_ = folder_.path() + "/data";
    runtime_ = folder_.path() + "/run";
    ::mkdir(data_.c_str(), 0700);
    if (scenario) {
      (void)platform::write_file_atomically(data_ + "/simulation.json", scenario->dump(), 0600);
    }
  }
  ~AgentProcess() { stop(); }
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;

  const std::string& data() const { return data_; }
  const std::string& runtime() const { return runtime_; }
  std::string socket_path() const {
    return runtime_ + "/" + shared::agent_socket_file_name(platform::user_name());
  }
  std::string token() const {
    // Never waits on what a test put in the token file's place.
    auto t = platform::read_own_file(data_ + "/control.token", shared::kMaxTokenFileBytes);
    return t ? t.value() : std::string();
  }
  pid_t pid() const { return pid_; }

  // The agent's limit of open descriptors (soft and hard) for the next start.
  void limit_descriptors(rlim_t n) { nofile_ = n; }

  // From the next start on the agent finds no runtime, cache or home folder and falls back
  // to the temporary folder, which is then runtime(): made open to everyone and sticky,
  // like /tmp.
  void use_shared_temporary_folder() {
    shared_temp_ = true;
    ::mkdir(runtime_.c_str(), 0700);
    ::chmod(runtime_.c_str(), 01777);
  }

  // From the next start on the agent runs under this user id (the test must run as root);
  // the data folder becomes that user's.
  void run_as(uid_t uid) {
    run_as_ = uid;
    ::chmod(folder_.path().c_str(), 0755);
    // The build may lie where that user cannot reach it (a checkout in a private folder):
    // the agent runs from a copy of its own.
    program_ = folder_.path() + "/quor-core";
    std::filesystem::copy_file(QUOR_CORE_PATH, program_,
                               std::filesystem::copy_options::overwrite_existing);
    ::chmod(program_.c_str(), 0755);
    (void)!::chown(data_.c_str(), uid, uid);
    const std::string scenario = data_ + "/simulation.json";
    (void)!::chown(scenario.c_str(), uid, uid);
  }

  // From the next start on the runtime folder is `path` (which need not exist).
  void use_runtime_folder(std::string path) { runtime_ = std::move(path); }

  // An environment variable of the next start, in place of the test's own.
  void set_env(const std::string& name, std::string value) {
    for (auto& [n, v] : env_) {
      if (n == name) {
        v = std::move(value);
        return;
      }
    }
    env_.emplace_back(name, std::move(value));
  }

  // The test's own temporary folder, beside the agent's folders.
  const std::string& folder() const { return folder_.path(); }

  // The agent's standard error so far.
  std::string log() const {
    auto t = platform::read_whole_file(folder_.path() + "/agent.log");
    return t ? t.value() : std::string();
  }

  // Starts another process of the agent with this folder's environment.
  pid_t spawn() const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.starts_with("QUOR_DATA_DIR=") || entry.starts_with("XDG_RUNTIME_DIR=")) continue;
      if (shared_temp_ && (entry.starts_with("XDG_CACHE_HOME=") || entry.starts_with("HOME=") ||
                           entry.starts_with("TMPDIR="))) {
        continue;
      }
      bool replaced = false;
      for (const auto& [name, value] : env_)
        replaced = replaced || entry.starts_with(name + "=");
      if (!replaced) env.push_back(entry);
    }
    env.push_back("QUOR_DATA_DIR=" + data_);
    env.push_back(shared_temp_ ? "TMPDIR=" + runtime_ : "XDG_RUNTIME_DIR=" + runtime_);
    for (const auto& [name, value] : env_)
      env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = program_.empty() ? std::string(QUOR_CORE_PATH) : program_;
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string log = folder_.path() + "/agent.log";
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = -1;
    if (nofile_ || run_as_) {
      // posix_spawn cannot set a limit or a user; the child sets them itself before exec.
      posix_spawn_file_actions_destroy(&actions);
      const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      const int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      pid = ::fork();
      if (pid == 0) {
        ::dup2(null_in, 0);
        ::dup2(null_out, 1);
        ::dup2(err, 2);
        if (nofile_) {
          const rlimit lim{*nofile_, *nofile_};
          if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(127);
        }
        if (run_as_ &&
            (::setgroups(0, nullptr) != 0 || ::setgid(*run_as_) != 0 || ::setuid(*run_as_) != 0)) {
          ::_exit(127);
        }
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
      }
      ::close(null_in);
      ::close(null_out);
      ::close(err);
      return pid;
    }
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Starts another process of the agent that is meant to stop at once, and waits for it
  // (at most 20 s); its exit status as waitpid gives it, or nullopt when it did not start or
  // was still running, and has then been killed.
  std::optional<int> run_to_exit() const {
    const pid_t pid = spawn();
    if (pid <= 0) return std::nullopt;
    return wait_for_exit(pid);
  }

  // Waits (at most 20 s) for a process of the agent to end; its exit status as waitpid gives
  // it, or nullopt when it was still running, and has then been killed.
  static std::optional<int> wait_for_exit(pid_t pid) {
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
  }

  // From now on stop() ends `pid`, a process of spawn(), instead of the one start() made;
  // the test has reaped that one itself.
  void adopt(pid_t pid) { pid_ = pid; }

  // Starts the agent and waits until it answers status or ends. On a busy machine, under a
  // sanitizer, an agent that reads a large state takes long to answer; the bound only keeps
  // a hung agent from hanging the test.
  bool start() {
    pid_ = spawn();
    if (pid_ < 0) return false;
    const auto hang_guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < hang_guard) {
      auto r = call("status");
      if (r && r->value("ok", false)) return true;
      if (ended()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Whether the agent's process has ended; it is left for stop() to reap.
  bool ended() const {
    if (pid_ <= 0) return true;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid == pid_;
  }

  // Ends the agent with `sig` and reaps it; the exit status as waitpid gives it.
  int stop(int sig = SIGTERM) {
    if (pid_ <= 0) return 0;
    ::kill(pid_, sig);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  // One exchange of raw bytes; the whole answer until the agent closes. An agent that
  // answers at once (busy) may close before the line is written: its answer is still read.
  std::optional<std::string> exchange(std::string_view bytes) const {
    const int fd = connect_to(socket_path());
    if (fd < 0) return std::nullopt;
    (void)send_all(fd, bytes);
    std::optional<std::string> out = read_to_end(fd);
    ::close(fd);
    return out;
  }

  // One request with this folder's token; the parsed answer line.
  std::optional<Json> call(const std::string& method, const Json& params = nullptr,
                           std::optional<std::string> token = std::nullopt) const {
    const Json req{{"id", 1},
                   {"method", method},
                   {"params", params},
                   {"token", token ? *token : this->token()}};
    auto answer = exchange(shared::encode_json_line(req));
    if (!answer || answer->empty() || answer->back() != '\n') return std::nullopt;
    auto parsed = shared::parse_json(*answer);
    if (!parsed) return std::nullopt;
    return parsed.value();
  }

  // The result of a call that must succeed; null when it did not.
  Json result(const std::string& method, const Json& params = nullptr) const {
    auto r = call(method, params);
    if (!r || !r->value("ok", false)) return Json();
    return (*r)["result"];
  }

 private:
  ::brenvo::testing::TempFolder folder_;
  std::string data_;
  std::string runtime_;
  pid_t pid_ = -1;
  std::optional<rlim_t> nofile_;
  std::optional<uid_t> run_as_;
  std::string program_;  // the agent's binary, when not the build's own
  bool shared_temp_ = false;
  std::vector<std::pair<std::string, std::string>> env_;
};

}  // namespace brenvo::agent::testing
