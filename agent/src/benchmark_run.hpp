#pragma once
// A run of the benchmark that measures this computer: its record, as saved and as the page is
// shown it, and the time it has run, which counts only the agent's steps (a suspended machine
// does no work). A plain value: the core alone changes it, and tells the network.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "moment.hpp"
#include "saturating.hpp"
#include "shared/json.hpp"
#include "state_reader.hpp"

namespace brenvo::agent {

enum class BenchmarkState {
  running,
  stopped,   // work stopped before it was done: it runs again before any job
  sent,      // done, and sent to the network
  received,  // the network has taken it in
};

std::string_view benchmark_state_text(BenchmarkState state);
std::optional<BenchmarkState> benchmark_state_named(std::string_view text);

struct BenchmarkRun {
  static constexpr int kSegments = 6;

  BenchmarkState state = BenchmarkState::running;
  std::string model_id;
  // Its start as the wall clock shows it, moved on by the time not counted, as the page
  // works out its progress from it.
  std::int64_t started_ms = 0;
  std::int64_t duration_s = 1;
  std::optional<std::int64_t> segments;     // of kSegments, done
  shared::Json measured;                    // the last reading; null before the first
  std::optional<std::int64_t> finished_ms;  // wall clock
  // The members of a saved record that the agent does not know, kept as they stand.
  shared::Json others = shared::Json::object();
  std::int64_t run_ms = 0;

  static BenchmarkRun start(std::string model_id, std::int64_t duration_s, const Moment& now);
  bool running() const { return state == BenchmarkState::running; }
  std::int64_t duration_ms() const;
  bool done() const { return run_ms >= duration_ms(); }
  // A step of `elapsed` ms of work on a processor of `threads` threads. After a longer gap
  // than a step counts (`suspended`), the shown start moves on by the time not counted.
  // Whether what the page is shown changed.
  bool step(std::int64_t elapsed, bool suspended, std::int64_t threads, const Moment& now);
  // Done and sent at `now`: the entry of the performance history it gives.
  shared::Json finish(const Moment& now);
  // The shown start as the wall clock reads now (after it was set).
  void follow_wall_clock(const Moment& now) {
    if (running()) started_ms = saturating_sub(now.wall_ms, run_ms);
  }

  // The record, as saved and shown.
  shared::Json record() const;
  // The run of the state's "benchmark", with its run time ("benchmark_run_ms"; none in a
  // file of an earlier version). None when there is none, or its state names none (noted).
  static std::optional<BenchmarkRun> load(const StateRecord& state, const Moment& now);
};

}  // namespace brenvo::agent
