// Requests per second and latency of send_agent_request against a trivial echo agent in
// this process, beside a raw socket round trip (connect, one line out, one line back) to
// the same agent. The ratio of the two is the client's own cost: the token file, the JSON
// line, the peer check, the event loop that serves the socket and the answer's parsing.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "core_client/agent_request.hpp"
#include "echo_server.hpp"
#include "figures.hpp"
#include "platform/paths.hpp"
#include "raw_client.hpp"
#include "runtime/runtime.hpp"

namespace {

// The echo agent's answer to a request line: {"ok":true,"result":<the request line>}. It
// runs on a thread of its own, apart from the shared pool that the client uses.
std::string echo_answer(std::string_view line) {
  return "{\"ok\":true,\"result\":" + std::string(line) + "}\n";
}

std::string g_socket_path;

// The same request line the client writes for a status request.
const std::string kRawRequest =
    "{\"id\":1,\"method\":\"status\",\"params\":null,\"token\":\"t\"}\n";

bool raw_round_trip() {
  return !brenvo::bench::raw_round_trip(g_socket_path, kRawRequest).empty();
}

// Latency percentiles from per-request times, as counters beside Google Benchmark's mean.
void report_percentiles(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  const auto at = [&](double q) {
    return micros[std::min(micros.size() - 1,
                           static_cast<std::size_t>(q * static_cast<double>(micros.size())))];
  };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}

template <class F>
void timed_requests(benchmark::State& state, F request) {
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!request()) {
      state.SkipWithError("request failed");
      break;
    }
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  state.SetItemsProcessed(state.iterations());
  report_percentiles(state, micros);
}

void BM_RawSocketRoundTrip(benchmark::State& state) {
  timed_requests(state, raw_round_trip);
}

void BM_SendAgentRequest(benchmark::State& state) {
  timed_requests(state, [] {
    return brenvo::runtime::run_blocking(brenvo::core_client::send_agent_request("status", nullptr))
        .ok();
  });
}

asio::awaitable<void> one_request(std::atomic<int>& failures, std::latch& done) {
  auto result = co_await brenvo::core_client::send_agent_request("status", nullptr);
  if (!result) failures.fetch_add(1);
  done.count_down();
}

// Many requests in flight at once, as when the page polls while other calls are pending.
void BM_SendAgentRequestInFlight(benchmark::State& state) {
  const auto in_flight = static_cast<int>(state.range(0));
  std::atomic<int> failures{0};
  for (auto _ : state) {
    std::latch done(in_flight);
    for (int i = 0; i < in_flight; ++i)
      brenvo::runtime::spawn_detached(one_request(failures, done));
    done.wait();
  }
  if (failures.load() != 0) state.SkipWithError("requests failed");
  state.SetItemsProcessed(state.iterations() * in_flight);
}

// Raw round trips from as many threads, for the same comparison under load. The threads
// live across iterations, so their start is not measured.
void BM_RawSocketRoundTripInFlight(benchmark::State& state) {
  const auto in_flight = static_cast<int>(state.range(0));
  std::atomic<int> failures{0};
  std::atomic<bool> stop{false};
  std::barrier start(in_flight + 1);
  std::barrier finish(in_flight + 1);
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(in_flight));
  for (int i = 0; i < in_flight; ++i) {
    threads.emplace_back([&] {
      for (;;) {
        start.arrive_and_wait();
        if (stop.load()) return;
        if (!raw_round_trip()) failures.fetch_add(1);
        finish.arrive_and_wait();
      }
    });
  }
  for (auto _ : state) {
    start.arrive_and_wait();
    finish.arrive_and_wait();
  }
  stop.store(true);
  start.arrive_and_wait();
  for (auto& t : threads)
    t.join();
  if (failures.load() != 0) state.SkipWithError("requests failed");
  state.SetItemsProcessed(state.iterations() * in_flight);
}

asio::awaitable<bool> requests_in_a_row(int count) {
  for (int i = 0; i < count; ++i) {
    auto result = co_await brenvo::core_client::send_agent_request("status", nullptr);
    if (!result) co_return false;
  }
  co_return true;
}

// One request after another inside one task on this thread's loop: the client without
// what run_blocking costs per call.
void BM_SendAgentRequestInOneTask(benchmark::State& state) {
  constexpr int kInARow = 100;
  for (auto _ : state) {
    if (!brenvo::runtime::run_blocking(requests_in_a_row(kInARow))) {
      state.SkipWithError("request failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kInARow);
}

asio::awaitable<void> requests_in_a_row_then(int count, std::atomic<bool>& ok, std::latch& done) {
  ok.store(co_await requests_in_a_row(count));
  done.count_down();
}

// The same inside one task on the pool, the road of the program's own calls: its window's
// loop hands each call to the pool, where the request's socket is served.
void BM_SendAgentRequestOnPool(benchmark::State& state) {
  constexpr int kInARow = 100;
  for (auto _ : state) {
    std::atomic<bool> ok{false};
    std::latch done(1);
    brenvo::runtime::spawn_detached(requests_in_a_row_then(kInARow, ok, done));
    done.wait();
    if (!ok.load()) {
      state.SkipWithError("request failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kInARow);
}

asio::awaitable<bool> nothing() {
  co_return true;
}

// run_blocking of a task that does nothing: what BM_SendAgentRequest pays per call beyond
// the request (its loop is this thread's own, so no hand-over to another thread).
void BM_RunBlockingHandOver(benchmark::State& state) {
  timed_requests(state, [] { return brenvo::runtime::run_blocking(nothing()); });
}

BENCHMARK(BM_RawSocketRoundTrip)->UseRealTime();
BENCHMARK(BM_RunBlockingHandOver)->UseRealTime();
BENCHMARK(BM_SendAgentRequest)->UseRealTime();
BENCHMARK(BM_SendAgentRequestInOneTask)->UseRealTime();
BENCHMARK(BM_SendAgentRequestOnPool)->UseRealTime();
BENCHMARK(BM_RawSocketRoundTripInFlight)->Arg(16)->UseRealTime();
BENCHMARK(BM_SendAgentRequestInFlight)->Arg(16)->UseRealTime();

// Google Benchmark's console output, then the ratios of each client case to its raw
// baseline from the same run: medians when the run has repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(::isatty(1) != 0 ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      const auto rate = run.counters.find("items_per_second");
      if (rate == run.counters.end() || run.error_occurred) continue;
      const double micros = 1e6 / rate->second.value;
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[name] = micros;
      } else {
        samples_[name].push_back(micros);
      }
    }
  }

  void print_ratios(brenvo::bench::Figures& figures) {
    figures_ = &figures;
    std::printf("\n%-32s %12s %12s %8s\n", "per request", "client", "raw", "ratio");
    ratio("from a thread", "BM_SendAgentRequest", "BM_RawSocketRoundTrip");
    ratio("in one task", "BM_SendAgentRequestInOneTask", "BM_RawSocketRoundTrip");
    ratio("in one task on the pool", "BM_SendAgentRequestOnPool", "BM_RawSocketRoundTrip");
    ratio("16 in flight", "BM_SendAgentRequestInFlight", "BM_RawSocketRoundTripInFlight");
    ratio("run_blocking hand-over alone", "BM_RunBlockingHandOver", "BM_RawSocketRoundTrip");
  }

 private:
  double per_request(const std::string& name) {
    if (const auto m = medians_.find(name); m != medians_.end()) return m->second;
    auto& s = samples_[name];
    if (s.empty()) return 0;
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
  }
  void ratio(const char* what, const std::string& client, const std::string& raw) {
    const double c = per_request(client);
    const double r = per_request(raw);
    figures_->set(std::string(what) + ": client, us", c);
    figures_->set(std::string(what) + ": raw round trip, us", r);
    figures_->set(std::string(what) + ": client / raw", c > 0 && r > 0 ? c / r : 0);
    if (c <= 0 || r <= 0) return;
    std::printf("%-32s %9.1f us %9.1f us %7.2fx\n", what, c, r, c / r);
  }

  brenvo::bench::Figures* figures_ = nullptr;
  std::map<std::string, double> medians_;
  std::map<std::string, std::vector<double>> samples_;
};

}  // namespace

int main(int argc, char** argv) {
  // A private data folder and runtime folder, so no real agent is disturbed.
  std::string folder = (std::filesystem::temp_directory_path() / "brenvo-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  // Set before any thread starts.
  ::setenv("QUOR_DATA_DIR", folder.c_str(), 1);    // NOLINT(concurrency-mt-unsafe)
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  ::setenv("USERNAME", "bench", 1);                // NOLINT(concurrency-mt-unsafe)
  std::ofstream(folder + "/control.token") << "t\n";
  g_socket_path = brenvo::platform::agent_socket_path();

  int status = 0;
  {
    brenvo::bench::EchoServer agent(g_socket_path, &echo_answer);
    brenvo::bench::Figures figures = brenvo::bench::Figures::from_arguments(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
      status = 1;
    } else {
      RatioReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      reporter.print_ratios(figures);
      if (!figures.write()) status = 1;
      benchmark::Shutdown();
    }
  }
  std::filesystem::remove_all(folder);
  return status;
}
