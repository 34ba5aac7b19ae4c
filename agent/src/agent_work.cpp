// AgentCore: the step of the work, moved on at every tick and request: what may run, the
// work time of the day, and the job or the benchmark that runs.
#include "agent_core.hpp"

#include <algorithm>

#include "agent_core_parts.hpp"
#include "json_read.hpp"

namespace brenvo::agent {

using namespace core_parts;

namespace {

constexpr std::int64_t kMaxTickGapMs = 5000;  // a longer gap (a suspended machine) is not work

}  // namespace

MachineReadings AgentCore::readings(const Moment& now) {
  // Sensors are read at most once a second of elapsed time, however many requests arrive
  // and whatever the wall clock does.
  if (readings_ms_ < 0 || saturating_sub(now.mono_ms, readings_ms_) >= 1000 ||
      now.mono_ms < readings_ms_) {
    cached_readings_ = read_machine_ ? read_machine_() : MachineReadings{};
    readings_ms_ = now.mono_ms;
  }
  MachineReadings r = cached_readings_;
  if (scenario_.on_battery || scenario_.battery_pct) {
    PowerReading p = r.power.value_or(PowerReading{});
    if (scenario_.on_battery) p.on_battery = *scenario_.on_battery;
    if (scenario_.battery_pct) p.battery_pct = scenario_.battery_pct;
    r.power = p;
  }
  if (scenario_.temperature_c) r.temperature_c = scenario_.temperature_c;
  return r;
}

RunDecision AgentCore::decision(const Moment& now) {
  const MachineReadings r = readings(now);
  DecisionInput in;
  in.paused = paused(now);
  in.local = local_time_of(now.wall_ms);
  in.worked_today_s = worked_.today_s();
  in.power = r.power;
  in.temperature_c = r.temperature_c;
  in.user_idle_s = scenario_.user_idle_s;
  in.fullscreen = scenario_.fullscreen;
  return decide(work_settings_of(settings_), in);
}

void AgentCore::advance_work(const Moment& now) {
  // A request moves the work on before and after its method. A pass depends only on the
  // state, the moment and the sensor readings (kept for the moment), so one at the same
  // moment as a pass that changed nothing, with nothing changed since, would change
  // nothing either.
  if (now.mono_ms == settled_ms_ && shown_ == settled_shown_) return;
  const std::uint64_t shown_before = shown_;
  const std::int64_t worked_s_before = worked_.today_s();
  // Work time, job time and benchmark progress are the elapsed time of the steps, less
  // any gap too long for a step (a suspended machine).
  const std::int64_t gap = last_tick_ ? saturating_sub(now.mono_ms, *last_tick_) : 0;
  const std::int64_t elapsed = std::clamp<std::int64_t>(gap, 0, kMaxTickGapMs);
  // What runs started later by the time that was not counted, as the page works out its
  // progress from the start.
  const bool suspended = gap > elapsed;
  last_tick_ = now.mono_ms;

  const DeviceContext dev = context(now);
  LinkState link;
  if (signed_in()) link = network_->link(dev, now);
  const bool can_work =
      signed_in() && registered() && connection(link) == "connected" && link.may_work;
  const bool runs = decision(now).state == "run";

  // A benchmark asked for runs through what stops jobs (a pause, the schedule); a step of
  // work time counts once, whatever runs in it.
  bool counted = false;
  if (benchmark_running()) {
    counted = step_benchmark(can_work && (runs || bool_of(settings_, "benchmark_now")), elapsed,
                             suspended, now);
  } else {
    check_benchmark_receipt(dev, now);
  }
  if (job_) step_job(can_work && runs, counted, elapsed, suspended, now);

  if (!job_ && !benchmark_running() && can_work) {
    // A benchmark asked for now, or the first one at the first moment work may run, until
    // one has finished: one that was stopped runs again before any job. One that finished
    // in this pass has ended the request.
    if (bool_of(settings_, "benchmark_now") || (runs && performance_.empty())) {
      start_benchmark(now);
    } else if (runs) {
      start_job(dev, now);
    }
  }
  if (worked_.today_s() != worked_s_before) shown_changed();  // worked_today_s
  if (shown_ == shown_before) {
    settled_ms_ = now.mono_ms;
    settled_shown_ = shown_;
  }
}

}  // namespace brenvo::agent
