// AgentCore: the benchmark that measures this computer, and the history of its runs.
#include "agent_core.hpp"

#include <cmath>

#include "agent_core_parts.hpp"
#include "json_read.hpp"

namespace brenvo::agent {

using namespace core_parts;

namespace {

// Model name passed to BenchmarkRun::start for every benchmark run.
constexpr const char* kBenchmarkModel = "bge-m3";

}  // namespace

void AgentCore::start_benchmark(const Moment& now) {
  changed();
  // The scenario's length is rounded to whole seconds before the run starts, so 29.6 s becomes 30
  // and 29.4 s becomes 29.
  benchmark_ = BenchmarkRun::start(
      kBenchmarkModel, static_cast<std::int64_t>(std::llround(scenario_.benchmark_seconds)), now);
  sandbox_used_ = true;
}

bool AgentCore::step_benchmark(bool may_run, std::int64_t elapsed, bool suspended,
                               const Moment& now) {
  // A run that may not go on is marked stopped and kept, not finished. Returning false tells the
  // caller that this step's time was not counted as work.
  if (!may_run) {
    benchmark_->state = BenchmarkState::stopped;
    changed();
    return false;
  }
  // Time is added before stepping, so the step that completes the run is counted too.
  worked_.add(elapsed);
  // Progress is only shown_changed: the checkpoints save it, so revision_ does not grow for it.
  if (benchmark_->step(elapsed, suspended, hardware_.cpu_threads, now)) shown_changed();
  if (benchmark_->done()) finish_benchmark(now);
  return true;
}

void AgentCore::finish_benchmark(const Moment& now) {
  changed();
  const Json entry = benchmark_->finish(now);
  performance_.push_back(entry);
  // Keeps the newest kPerformanceKept (20) entries by dropping from the front, so a 21st entry
  // removes the oldest.
  while (performance_.size() > kPerformanceKept)
    performance_.erase(performance_.begin());
  network_->submit_benchmark(context(now), entry, now);
  settings_["benchmark_now"] = false;
  backend_ = "simulated-cpu";
}

void AgentCore::check_benchmark_receipt(const DeviceContext& dev, const Moment& now) {
  // Only a run in the sent state is checked; in any other state this does nothing.
  if (!benchmark_ || benchmark_->state != BenchmarkState::sent) return;
  const std::int64_t finished = benchmark_->finished_ms.value_or(0);
  if (!network_->benchmark_received(dev, finished, now)) return;
  benchmark_->state = BenchmarkState::received;
  changed();
  // The run's finished_ms identifies its history entries, and every match is marked, duplicates
  // included.
  for (Json& e : performance_) {
    if (int_of(e, "finished_ms") == finished) e["received"] = true;
  }
}

// Anything but a boolean `enabled` fails and leaves the settings as they were.
Result<Json> AgentCore::m_benchmark_now(const Json& params, const Moment& now) {
  if (!params.is_object() || !params.contains("enabled") || !params["enabled"].is_boolean()) {
    return fail("benchmark.now needs {\"enabled\": true or false}");
  }
  settings_["benchmark_now"] = params["enabled"].get<bool>();
  return settings_record(now);
}

}  // namespace brenvo::agent
