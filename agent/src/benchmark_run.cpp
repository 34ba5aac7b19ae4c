/*
 * Names benchmark states through one table used both ways, and carries a run through its life.
 * start gives a running run at zero segments; step adds elapsed work time, capped at the duration,
 * and recomputes the segments and a simulated reading; finish marks it sent and gives its history
 * entry. record writes the saved and shown form over the unknown members kept from the file, and
 * load reads that form back, restoring a running run's time from the separate "benchmark_run_ms"
 * member.
 */
#include "benchmark_run.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "enum_names.hpp"
#include "saturating.hpp"

namespace brenvo::agent {

using shared::Json;

namespace {

// name_of gives an empty name for a value missing here, and value_named gives none for a text that
// names no state.
constexpr EnumNames<BenchmarkState, 4> kNames{{
    {BenchmarkState::running, "running"},
    {BenchmarkState::stopped, "stopped"},
    {BenchmarkState::sent, "sent"},
    {BenchmarkState::received, "received"},
}};

// The members of the record that the run holds as its own.
constexpr std::array<const char*, 7> kOwnMembers{"state",    "model_id", "started_ms", "duration_s",
                                                 "segments", "measured", "finished_ms"};

}  // namespace

std::string_view benchmark_state_text(BenchmarkState state) {
  return name_of(kNames, state);
}

std::optional<BenchmarkState> benchmark_state_named(std::string_view text) {
  return value_named(kNames, text);
}

// The state stays running and run_ms stays 0 by default; segments is set to 0, not left empty, so
// that record writes it from the first step.
BenchmarkRun BenchmarkRun::start(std::string model_id, std::int64_t duration_s, const Moment& now) {
  BenchmarkRun run;
  run.model_id = std::move(model_id);
  run.started_ms = now.wall_ms;
  run.duration_s = duration_s;
  run.segments = 0;
  return run;
}

// A duration below one second counts as one, so step never divides by zero; duration_s 0 gives
// 1000 ms.
std::int64_t BenchmarkRun::duration_ms() const {
  return saturating_mul(std::max<std::int64_t>(1, duration_s), 1000);
}

bool BenchmarkRun::step(std::int64_t elapsed, bool suspended, std::int64_t threads,
                        const Moment& now) {
  bool shown = false;
  // Capped at the duration, so done() turns true once and stays true; step(3000) on a 2 s run
  // gives run_ms 2000.
  run_ms = std::min(duration_ms(), saturating_add(run_ms, elapsed));
  if (suspended) {
    follow_wall_clock(now);
    shown = true;
  }
  const double progress =
      std::clamp(static_cast<double>(run_ms) / static_cast<double>(duration_ms()), 0.0, 1.0);
  // A steady rate from the processor's threads, settling as the rounds go by.
  const double rate = 18.5 * static_cast<double>(std::max<std::int64_t>(1, threads));
  // Whole sixths, truncated: progress 0.5 gives 3, and 6 comes only at full progress.
  const auto done_segments = static_cast<std::int64_t>(progress * kSegments);
  // With 4 threads the rate is 74; at progress 0 that is 74 × 0.9 = 66.6 per second, and at
  // progress 0.5 it is 74 × 0.95 = 70.3, rounded to a tenth.
  Json reading{{"unit", "token"},
               {"per_second", std::round(rate * (0.9 + 0.1 * progress) * 10) / 10},
               {"backend", "simulated-cpu"}};
  // Only a new segment count or a different reading counts as shown, so most steps between
  // segments report nothing new once the rate settles.
  if (segments != done_segments || !shared::same_json(measured, reading)) {
    segments = done_segments;
    measured = std::move(reading);
    shown = true;
  }
  return shown;
}

// run_ms is left as it was; the returned entry starts with "received" false.
Json BenchmarkRun::finish(const Moment& now) {
  state = BenchmarkState::sent;
  segments = kSegments;
  finished_ms = now.wall_ms;
  return Json{{"model_id", model_id},
              {"measured", measured},
              {"finished_ms", now.wall_ms},
              {"received", false}};
}

Json BenchmarkRun::record() const {
  // The run's own members are written after the kept ones, so they take the place of any that
  // share their names.
  Json out = others;
  out["state"] = benchmark_state_text(state);
  // A record read back without one stays without: it keeps the size it was taken at.
  if (!model_id.empty()) out["model_id"] = model_id;
  out["started_ms"] = started_ms;
  out["duration_s"] = duration_s;
  if (segments) out["segments"] = *segments;
  if (!measured.is_null()) out["measured"] = measured;
  if (finished_ms) out["finished_ms"] = *finished_ms;
  return out;
}

std::optional<BenchmarkRun> BenchmarkRun::load(const StateRecord& state, const Moment& now) {
  const StateRecord bench = state.whole_record("benchmark");
  const Json& saved = bench.json();
  // A missing or empty "benchmark" record means no run.
  if (saved.empty()) return std::nullopt;
  const std::optional<BenchmarkState> named = benchmark_state_named(bench.text("state"));
  if (!named) {
    // A state that is no text was noted as it was read.
    if (!bench.has("state") || saved["state"].is_string()) bench.note("state");
    return std::nullopt;
  }
  BenchmarkRun run;
  run.state = *named;
  run.model_id = bench.text("model_id");
  run.started_ms = bench.time("started_ms");
  // Clamped into 1..kStateSecondsMax, with 1 when missing or not a whole number.
  run.duration_s = bench.whole("duration_s", 1, kStateSecondsMax, 1);
  if (bench.has("segments")) run.segments = bench.whole("segments", 0, kSegments, 0);
  if (bench.has("measured")) run.measured = saved["measured"];
  if (bench.has("finished_ms")) run.finished_ms = bench.time("finished_ms");
  // Every member except the seven the run holds itself, so record writes back members it does not
  // know just as they were read.
  run.others = saved;
  for (const char* member : kOwnMembers)
    run.others.erase(member);
  // Only a running run's time means anything; its saved run time is read back at most the run's
  // whole duration.
  if (run.running()) {
    const std::int64_t longest = run.duration_ms();
    const RunAfterLoad read =
        run_after_load(run.started_ms, state.length_ms("benchmark_run_ms", longest), longest, now);
    run.started_ms = read.started_ms;
    run.run_ms = read.run_ms;
  }
  return run;
}

}  // namespace brenvo::agent
