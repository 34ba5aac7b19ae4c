// AgentCore: the work, moved on at every step: the local days' work time, the job, the
// benchmark and the performance history.
#include "agent_core.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "agent_core_parts.hpp"
#include "json_read.hpp"

namespace brenvo::agent {

using namespace core_parts;

namespace {

constexpr std::int64_t kMaxTickGapMs = 5000;  // a longer gap (a suspended machine) is not work
constexpr const char* kBenchmarkModel = "bge-m3";

}  // namespace

std::int64_t work_minutes_per_day(const Json& settings) {
  const std::string mode = text_of(settings, "mode", "idle_only");
  std::int64_t minutes = 14 * 60;
  if (mode == "always_on") {
    minutes = 24 * 60;
  } else if (mode == "scheduled") {
    // Minutes in a week divided by 7, from each window's length and number of days.
    std::int64_t week = 0;
    const Json schedule = member_of(settings, "schedule", Json::array());
    if (schedule.is_array()) {
      for (const Json& w : schedule) {
        const std::int64_t start = std::clamp<std::int64_t>(int_of(w, "start_min"), 0, 1440);
        const std::int64_t end = std::clamp<std::int64_t>(int_of(w, "end_min"), 0, 1440);
        const auto days = static_cast<unsigned>(int_of(w, "days") & 0x7F);
        const std::int64_t length = end >= start ? end - start : 1440 - start + end;
        week += length * std::popcount(days);
      }
    }
    minutes = std::min<std::int64_t>(week / 7, 24 * 60);
  }
  if (has(settings, "daily_cap_hours") && settings["daily_cap_hours"].is_number()) {
    const double cap = settings["daily_cap_hours"].get<double>();
    if (std::isfinite(cap) && cap > 0) {
      minutes = std::min<std::int64_t>(minutes, static_cast<std::int64_t>(std::llround(cap * 60)));
    }
  }
  return minutes;
}

bool AgentCore::benchmark_running() const {
  return benchmark_.is_object() && text_of(benchmark_, "state") == "running";
}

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
  in.now_ms = now.wall_ms;
  in.local = local_time_of(now.wall_ms);
  in.worked_today_s = worked_ms_ / 1000;
  in.power = r.power;
  in.temperature_c = r.temperature_c;
  in.user_idle_s = scenario_.user_idle_s;
  in.fullscreen = scenario_.fullscreen;
  return decide(settings_, in);
}

void AgentCore::switch_day(std::string day) {
  if (!worked_day_.empty()) other_days_.emplace(other_days_.begin(), worked_day_, worked_ms_);
  worked_ms_ = 0;
  for (auto it = other_days_.begin(); it != other_days_.end(); ++it) {
    if (it->first == day) {
      worked_ms_ = it->second;
      other_days_.erase(it);
      break;
    }
  }
  if (other_days_.size() > kOtherDaysKept) other_days_.resize(kOtherDaysKept);
  worked_day_ = std::move(day);
}

void AgentCore::stop_job(bool completed, const Moment& now) {
  changed();
  network_->job_finished(context(now), job_->offer, completed, now);
  if (completed) {
    jobs_completed_ = saturating_add(jobs_completed_, 1);
  } else {
    jobs_abandoned_ = saturating_add(jobs_abandoned_, 1);
  }
  job_.reset();
}

void AgentCore::start_benchmark(const Moment& now) {
  changed();
  benchmark_ =
      Json{{"state", "running"},
           {"started_ms", now.wall_ms},
           {"duration_s", static_cast<std::int64_t>(std::llround(scenario_.benchmark_seconds))},
           {"segments", 0},
           {"model_id", kBenchmarkModel}};
  benchmark_run_ms_ = 0;
  sandbox_used_ = true;
}

void AgentCore::finish_benchmark(const Moment& now) {
  changed();
  benchmark_["state"] = "sent";
  benchmark_["segments"] = kBenchmarkSegments;
  benchmark_["finished_ms"] = now.wall_ms;
  Json entry{{"model_id", kBenchmarkModel},
             {"measured", benchmark_["measured"]},
             {"finished_ms", now.wall_ms},
             {"received", false}};
  performance_.push_back(entry);
  while (performance_.size() > kPerformanceKept)
    performance_.erase(performance_.begin());
  network_->submit_benchmark(context(now), entry, now);
  settings_["benchmark_now"] = false;
  backend_ = "simulated-cpu";
}

void AgentCore::advance_work(const Moment& now) {
  // A request moves the work on before and after its method. A pass depends only on the
  // state, the moment and the sensor readings (kept for the moment), so one at the same
  // moment as a pass that changed nothing, with nothing changed since, would change
  // nothing either.
  if (now.mono_ms == settled_ms_ && shown_ == settled_shown_) return;
  const std::uint64_t shown_before = shown_;
  const std::int64_t worked_s_before = worked_ms_ / 1000;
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
  const bool bench_now = bool_of(settings_, "benchmark_now");
  bool counted = false;

  const bool bench_running = benchmark_running();
  if (bench_running) {
    if (!can_work || (!runs && !bench_now)) {
      benchmark_["state"] = "stopped";
      changed();
    } else {
      worked_ms_ = saturating_add(worked_ms_, elapsed);
      counted = true;
      const std::int64_t duration_ms =
          saturating_mul(std::max<std::int64_t>(1, int_of(benchmark_, "duration_s", 1)), 1000);
      benchmark_run_ms_ = std::min(duration_ms, saturating_add(benchmark_run_ms_, elapsed));
      if (suspended) {
        benchmark_["started_ms"] = saturating_sub(now.wall_ms, benchmark_run_ms_);
        shown_changed();
      }
      const double progress = std::clamp(
          static_cast<double>(benchmark_run_ms_) / static_cast<double>(duration_ms), 0.0, 1.0);
      // A steady rate from the processor's threads, settling as the rounds go by.
      const double rate =
          18.5 * static_cast<double>(std::max<std::int64_t>(1, hardware_.cpu_threads));
      const auto segments = static_cast<std::int64_t>(progress * kBenchmarkSegments);
      Json measured{{"unit", "token"},
                    {"per_second", std::round(rate * (0.9 + 0.1 * progress) * 10) / 10},
                    {"backend", "simulated-cpu"}};
      if (!shared::same_json(member_of(benchmark_, "segments"), Json(segments)) ||
          !shared::same_json(member_of(benchmark_, "measured"), measured)) {
        benchmark_["segments"] = segments;
        benchmark_["measured"] = std::move(measured);
        shown_changed();
      }
      if (benchmark_run_ms_ >= duration_ms) finish_benchmark(now);
    }
  } else if (benchmark_.is_object() && text_of(benchmark_, "state") == "sent") {
    if (network_->benchmark_received(dev, int_of(benchmark_, "finished_ms"), now)) {
      benchmark_["state"] = "received";
      changed();
      for (Json& e : performance_) {
        if (int_of(e, "finished_ms") == int_of(benchmark_, "finished_ms")) e["received"] = true;
      }
    }
  }

  if (job_) {
    if (!can_work || !runs) {
      stop_job(false, now);
    } else {
      if (!counted) worked_ms_ = saturating_add(worked_ms_, elapsed);
      job_->step(elapsed, suspended, now);
      if (job_->done()) stop_job(true, now);
    }
  }

  const bool bench_busy = benchmark_running();
  if (!job_ && !bench_busy && can_work) {
    // A benchmark asked for now, or the first one at the first moment work may run, until
    // one has finished: one that was stopped runs again before any job. One that finished
    // in this pass has ended the request.
    const bool first = performance_.empty();
    if (bool_of(settings_, "benchmark_now") || (runs && first)) {
      start_benchmark(now);
    } else if (runs) {
      changed();
      job_ = RunningJob{network_->offer_job(dev, now), now.wall_ms, 0};
      backend_ = job_->offer.backend;
      sandbox_used_ = true;
    }
  }
  if (worked_ms_ / 1000 != worked_s_before) shown_changed();  // worked_today_s
  if (shown_ == shown_before) {
    settled_ms_ = now.mono_ms;
    settled_shown_ = shown_;
  }
}

}  // namespace brenvo::agent
