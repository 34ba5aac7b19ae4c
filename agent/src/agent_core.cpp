#include "agent_core.hpp"

#include <sodium.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "json_read.hpp"
#include "settings.hpp"
#include "shared/text.hpp"
#include "state_reader.hpp"

namespace brenvo::agent {
namespace {

using shared::fail;

constexpr std::int64_t kMaxTickGapMs = 5000;  // a longer gap (a suspended machine) is not work
constexpr std::int64_t kPauseMinutesMax = 7 * 24 * 60;
constexpr std::int64_t kPauseLongestMs = kPauseMinutesMax * 60'000;
constexpr const char* kPauseMinutesRule =
    "pause: minutes must be a number above 0 and at most 10080 (one week)";
// A sign-in saved by an earlier version is shown as expiring at most this far ahead.
constexpr std::int64_t kSigninShownLongestMs = 30 * 60 * 1000;
// The local days besides today whose work time is kept.
constexpr std::size_t kOtherDaysKept = 3;
constexpr std::size_t kPerformanceKept = 20;
constexpr std::size_t kRecoveryCodeMax = 256;
constexpr int kBenchmarkSegments = 6;
constexpr const char* kBenchmarkModel = "bge-m3";

// Methods without parameters take null (an absent params reads as null) and nothing else.
bool no_params(const Json& params) {
  return params.is_null();
}

shared::ErrorText takes_no_params(std::string_view method) {
  return fail(std::string(method) + " takes no parameters (send null)");
}

std::string sha256_hex(std::string_view text) {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : out) {
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 0x0F]);
  }
  return hex;
}

Json optional_text(const std::string& s) {
  return s.empty() ? Json() : Json(s);
}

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

AgentCore::AgentCore(std::unique_ptr<Network> network, Scenario scenario, Hardware hardware,
                     BuildFacts build, ReadMachine read_machine)
    : network_(std::move(network)),
      scenario_(std::move(scenario)),
      hardware_(std::move(hardware)),
      build_(std::move(build)),
      read_machine_(std::move(read_machine)),
      settings_(default_settings()) {}

// ---- saved state ------------------------------------------------------------------------

Json AgentCore::save() const {
  Json job = nullptr;
  if (job_active_) {
    job = Json{{"model_id", job_.model_id},
               {"backend", job_.backend},
               {"seconds", job_.seconds},
               {"started_ms", job_started_ms_},
               {"run_ms", job_run_ms_}};
  }
  Json other_days = Json::array();
  for (const auto& [day, ms] : other_days_)
    other_days.push_back(Json{{"day", day}, {"ms", ms}});
  return Json{
      {"format", 1},
      {"settings", settings_},
      {"consent", Json{{"answer", optional_text(consent_answer_)},
                       {"version", consent_version_},
                       {"text_sha256", consent_sha_},
                       {"answered_ms", consent_ms_}}},
      {"account_id", account_id_},
      {"device", Json{{"id", device_id_}, {"name", device_name_}}},
      {"signin", Json{{"state", si_state_},
                      {"user_code", si_user_code_},
                      {"device_code", si_device_code_},
                      {"verification_uri", si_uri_},
                      {"verification_uri_complete", si_uri_complete_},
                      {"expires_at_ms", si_expires_ms_},
                      {"expires_in_ms", left_until(si_expires_due_, last_)},
                      {"code", si_code_},
                      {"message", si_message_},
                      {"candidates", si_candidates_},
                      {"enroll_ticket", enroll_ticket_}}},
      {"counters", Json{{"jobs_completed", jobs_completed_}, {"jobs_abandoned", jobs_abandoned_}}},
      {"worked", Json{{"day", worked_day_}, {"ms", worked_ms_}, {"other_days", other_days}}},
      {"pause_left_ms", pause_due_ ? Json(left_until(*pause_due_, last_)) : Json()},
      {"job", job},
      {"benchmark", benchmark_},
      // Its run time means something only while the benchmark runs.
      {"benchmark_run_ms", benchmark_running() ? Json(benchmark_run_ms_) : Json()},
      {"performance", performance_},
      {"backend", backend_},
      {"sandbox_used", sandbox_used_},
      {"network", network_->save(last_)}};
}

std::vector<std::string> AgentCore::load(const Json& saved, const Moment& now) {
  changed();
  day_checked_s_ = -1;  // the loaded day is checked at the next tick
  last_ = now;
  wall_offset_ = saturating_sub(now.wall_ms, now.mono_ms);
  std::vector<std::string> notes;
  const StateRecord state(saved, notes);
  const StateRecord settings = state.record("settings");
  std::vector<std::string> replaced;
  settings_ = repair_settings(settings.json(), &replaced);
  for (const std::string& key : replaced)
    settings.note(key);
  const StateRecord consent = state.record("consent");
  consent_answer_ = consent.text("answer");
  if (consent_answer_ != "accepted" && consent_answer_ != "refused") {
    if (!consent_answer_.empty()) consent.note("answer");
    consent_answer_.clear();
  }
  consent_version_ = consent.text("version");
  consent_sha_ = consent.text("text_sha256");
  consent_ms_ = consent.time("answered_ms");
  account_id_ = state.text("account_id");
  const StateRecord device = state.record("device");
  device_id_ = device.text("id");
  device_name_ = device.text("name");
  const StateRecord si = state.record("signin");
  si_state_ = si.text("state", "idle");
  si_user_code_ = si.text("user_code");
  si_device_code_ = si.text("device_code");
  si_uri_ = si.text("verification_uri");
  si_uri_complete_ = si.text("verification_uri_complete");
  si_expires_ms_ = si.time("expires_at_ms");
  si_expires_due_ =
      due_after_load(si_expires_ms_, si.length_ms("expires_in_ms", kSigninShownLongestMs),
                     kSigninShownLongestMs, now);
  if (si_state_ == "pending")
    si_expires_ms_ = shown_after_load(si_expires_ms_, si_expires_due_, now);
  si_code_ = si.text("code");
  si_message_ = si.text("message");
  si_candidates_ = si.value("candidates", Json::array());
  enroll_ticket_ = si.text("enroll_ticket");
  const StateRecord counters = state.record("counters");
  jobs_completed_ = counters.count("jobs_completed");
  jobs_abandoned_ = counters.count("jobs_abandoned");
  const StateRecord worked = state.record("worked");
  worked_day_ = worked.text("day");
  worked_ms_ = worked.count("ms");
  other_days_.clear();
  for (const StateRecord& other : worked.list("other_days")) {
    const std::string day = other.text("day");
    const std::int64_t ms = other.count("ms");
    // Each day is kept once, today apart, and only so many.
    const bool known = std::any_of(other_days_.begin(), other_days_.end(),
                                   [&](const auto& kept) { return kept.first == day; });
    if (day.empty() || day == worked_day_ || known || other_days_.size() == kOtherDaysKept) {
      other.note("day");
      continue;
    }
    other_days_.emplace_back(day, ms);
  }
  const StateRecord job = state.record("job");
  job_active_ = !job.text("model_id").empty();
  if (job_active_) {
    job_.model_id = job.text("model_id");
    job_.backend = job.text("backend");
    job_.seconds = job.whole("seconds", 1, kStateSecondsMax, 1);
    job_started_ms_ = job.time("started_ms");
    // A file of an earlier version holds only when the job started.
    const std::int64_t longest = saturating_mul(job_.seconds, 1000);
    job_run_ms_ = job.length_ms("run_ms", longest)
                      .value_or(std::clamp<std::int64_t>(
                          saturating_sub(now.wall_ms, job_started_ms_), 0, longest));
  }
  // A run's start as the clock reads now: the time the agent was stopped is not run time.
  const auto started_now = [&](std::int64_t started, std::int64_t run_ms) {
    return moved_after_load(started, saturating_sub(now.mono_ms, run_ms), now);
  };
  if (job_active_) job_started_ms_ = started_now(job_started_ms_, job_run_ms_);
  // Kept as records, with their numbers brought into range.
  const StateRecord bench = state.whole_record("benchmark");
  benchmark_ = nullptr;
  benchmark_run_ms_ = 0;
  if (!bench.json().empty()) {
    benchmark_ = bench.json();
    benchmark_["state"] = bench.text("state");
    const std::int64_t started = bench.time("started_ms");
    benchmark_["started_ms"] = started;
    const std::int64_t duration_s = bench.whole("duration_s", 1, kStateSecondsMax, 1);
    benchmark_["duration_s"] = duration_s;
    if (bench.has("segments")) {
      benchmark_["segments"] = bench.whole("segments", 0, kBenchmarkSegments, 0);
    }
    if (bench.has("finished_ms")) benchmark_["finished_ms"] = bench.time("finished_ms");
    if (benchmark_running()) {
      const std::int64_t longest = saturating_mul(duration_s, 1000);
      benchmark_run_ms_ =
          state.length_ms("benchmark_run_ms", longest)
              .value_or(std::clamp<std::int64_t>(saturating_sub(now.wall_ms, started), 0, longest));
      benchmark_["started_ms"] = started_now(started, benchmark_run_ms_);
    }
  }
  pause_due_.reset();
  if (const Json& until = member_of(settings_, "paused_until_ms"); until.is_number_integer()) {
    const auto until_ms = until.get<std::int64_t>();
    pause_due_ = due_after_load(until_ms, state.length_ms("pause_left_ms", kPauseLongestMs),
                                kPauseLongestMs, now);
    // A pause never lasts longer than it was given, whatever the clock did meanwhile.
    if (const std::int64_t end = shown_after_load(until_ms, *pause_due_, now); end != until_ms) {
      settings_["paused_until_ms"] = end;
    }
  }
  performance_ = Json::array();
  // Only the entries the agent keeps: older ones stay in the copy of the file.
  for (const StateRecord& entry : state.list("performance", kPerformanceKept, true)) {
    Json kept = entry.json();
    if (entry.has("finished_ms")) kept["finished_ms"] = entry.time("finished_ms");
    performance_.push_back(std::move(kept));
  }
  backend_ = state.text("backend");
  sandbox_used_ = state.flag("sandbox_used");
  network_->load(state.record("network"), now);
  return notes;
}

// ---- readings and derived state ---------------------------------------------------------

bool AgentCore::benchmark_running() const {
  return benchmark_.is_object() && text_of(benchmark_, "state") == "running";
}

DeviceContext AgentCore::context(const Moment& now) const {
  DeviceContext d;
  d.account_id = account_id_;
  d.device_id = device_id_;
  d.working = job_active_ || benchmark_running();
  const Json until = member_of(settings_, "paused_until_ms");
  d.paused_locally = until.is_number() && until.get<double>() > static_cast<double>(now.wall_ms);
  return d;
}

MachineReadings AgentCore::readings(const Moment& now) {
  // Sensors are read at most once a second, however many requests arrive.
  if (readings_ms_ < 0 || saturating_sub(now.wall_ms, readings_ms_) >= 1000 ||
      now.wall_ms < readings_ms_) {
    cached_readings_ = read_machine_ ? read_machine_() : MachineReadings{};
    readings_ms_ = now.wall_ms;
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

std::string AgentCore::connection(const LinkState& link) const {
  if (!signed_in()) return "not_signed_in";
  const std::string& c = link.connection;
  if (c == "offline" || c == "update_required" || c == "auth_failed") return c;
  if (!registered()) return c == "connecting" ? c : "not_enrolled";
  return c;
}

std::string AgentCore::consent_sha256() const {
  return sha256_hex(network_->consent_document().text);
}

Json AgentCore::signin_json() const {
  Json out{{"state", si_state_}};
  if (si_state_ == "pending") {
    out["user_code"] = si_user_code_;
    out["verification_uri"] = si_uri_;
    out["verification_uri_complete"] = si_uri_complete_;
    out["expires_at_ms"] = si_expires_ms_;
  }
  if (!si_code_.empty()) out["code"] = si_code_;
  if (!si_message_.empty()) out["message"] = si_message_;
  if (si_state_ == "choose_replace") out["candidates"] = si_candidates_;
  return out;
}

void AgentCore::set_signin_idle() {
  si_state_ = "idle";
  si_user_code_.clear();
  si_device_code_.clear();
  si_uri_.clear();
  si_uri_complete_.clear();
  si_expires_ms_ = 0;
  si_expires_due_ = 0;
  si_code_.clear();
  si_message_.clear();
  si_candidates_ = Json::array();
  if (!enroll_ticket_.empty()) network_->cancel_enroll(enroll_ticket_);
  enroll_ticket_.clear();
}

void AgentCore::forget_signin(const Moment& now) {
  if (signed_in()) network_->signed_out(context(now), now);
  set_signin_idle();
  account_id_.clear();
  device_id_.clear();
  device_name_.clear();
}

// ---- time moves on ----------------------------------------------------------------------

void AgentCore::tick(const Moment& now) {
  last_ = now;
  follow_wall_clock(now);
  // The local day is a function of the whole second (see local_day_of).
  const std::int64_t wall = now.wall_ms;
  if (wall < 0 || wall / 1000 != day_checked_s_) {
    day_checked_s_ = wall < 0 ? -1 : wall / 1000;
    std::string today = local_day_of(wall);
    if (today != worked_day_) {
      switch_day(std::move(today));
      changed();
    }
  }
  advance_signin(now);
  advance_enroll(now);
  advance_work(now);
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

void AgentCore::follow_wall_clock(const Moment& now) {
  const std::int64_t offset = saturating_sub(now.wall_ms, now.mono_ms);
  if (!wall_offset_) wall_offset_ = offset;
  if (!apart_by_more(offset, *wall_offset_, kClockSetMs)) return;
  // The wall clock was set: what runs on the elapsed-time clock keeps its length, and the
  // moments shown move with the clock.
  wall_offset_ = offset;
  changed();
  if (pause_due_ && member_of(settings_, "paused_until_ms").is_number()) {
    settings_["paused_until_ms"] = wall_of(*pause_due_, now);
  }
  if (si_state_ == "pending") si_expires_ms_ = wall_of(si_expires_due_, now);
  if (job_active_) job_started_ms_ = saturating_sub(now.wall_ms, job_run_ms_);
  if (benchmark_running()) {
    benchmark_["started_ms"] = saturating_sub(now.wall_ms, benchmark_run_ms_);
  }
  network_->follow_wall_clock(now);
}

void AgentCore::advance_signin(const Moment& now) {
  if (si_state_ != "pending") return;
  const SigninPoll p = network_->poll_signin(si_device_code_, now);
  if (p.kind == SigninPoll::Kind::pending) {
    // The sign-in ends when the network's grant does: that is the end shown, also for one
    // read back from a state whose own bound was longer.
    const std::int64_t due = saturating_add(now.mono_ms, p.expires_in_ms);
    if (due != si_expires_due_) {
      si_expires_due_ = due;
      si_expires_ms_ = wall_of(due, now);
      changed();
    }
    return;
  }
  changed();
  const std::string code = p.code;
  const std::string message = p.message;
  set_signin_idle();
  if (p.kind == SigninPoll::Kind::failed) {
    si_state_ = "error";
    si_code_ = code;
    si_message_ = message;
    return;
  }
  account_id_ = p.account_id;
  if (consent_answer_ != "accepted") {
    si_state_ = "consent_required";
    si_message_ = "Allow the hardware identifiers to register this computer.";
  }
}

void AgentCore::advance_enroll(const Moment& now) {
  if (si_state_ != "enrolling") return;
  const EnrollPoll p = network_->poll_enroll(enroll_ticket_, now);
  if (p.kind == EnrollPoll::Kind::running) return;
  changed();
  enroll_ticket_.clear();
  if (p.kind == EnrollPoll::Kind::failed) {
    set_signin_idle();
    si_state_ = "error";
    si_code_ = p.code;
    si_message_ = p.message;
    return;
  }
  set_signin_idle();
  si_state_ = "done";
  device_id_ = p.device_id;
  device_name_ = machine_name();
}

void AgentCore::stop_job(bool completed, const Moment& now) {
  changed();
  network_->job_finished(context(now), job_, completed, now);
  if (completed) {
    jobs_completed_ = saturating_add(jobs_completed_, 1);
  } else {
    jobs_abandoned_ = saturating_add(jobs_abandoned_, 1);
  }
  job_active_ = false;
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

  if (job_active_) {
    if (!can_work || !runs) {
      stop_job(false, now);
    } else {
      if (!counted) worked_ms_ = saturating_add(worked_ms_, elapsed);
      counted = true;
      job_run_ms_ = saturating_add(job_run_ms_, elapsed);
      if (suspended) job_started_ms_ = saturating_sub(now.wall_ms, job_run_ms_);
      if (job_run_ms_ >= saturating_mul(job_.seconds, 1000)) stop_job(true, now);
    }
  }

  const bool bench_busy = benchmark_running();
  if (!job_active_ && !bench_busy && can_work) {
    // A benchmark asked for now, or the first one at the first moment work may run, until
    // one has finished: one that was stopped runs again before any job.
    const bool first = performance_.empty();
    if (bench_now || (runs && first)) {
      start_benchmark(now);
    } else if (runs) {
      changed();
      job_ = network_->offer_job(dev, now);
      job_active_ = true;
      job_started_ms_ = now.wall_ms;
      job_run_ms_ = 0;
      backend_ = job_.backend;
      sandbox_used_ = true;
    }
  }
  if (worked_ms_ / 1000 != worked_s_before) shown_changed();  // worked_today_s
  if (shown_ == shown_before) {
    settled_ms_ = now.mono_ms;
    settled_shown_ = shown_;
  }
}

// ---- the methods ------------------------------------------------------------------------

// Every method, its handler and whether it may change the state. One that changes is saved
// before it is answered and undone when the save fails; one that only reads is answered at
// once, and a failed save does not fail it.
const std::vector<AgentCore::MethodEntry>& AgentCore::methods() {
  static const std::vector<MethodEntry> table = {
      {"status", &AgentCore::m_status, Effect::reads},
      {"pause", &AgentCore::m_pause, Effect::changes},
      {"resume", &AgentCore::m_resume, Effect::changes},
      {"signout", &AgentCore::m_signout, Effect::changes},
      {"signin.start", &AgentCore::m_signin_start, Effect::changes},
      {"signin.reset", &AgentCore::m_signin_reset, Effect::changes},
      {"signin.status", &AgentCore::m_signin_status, Effect::reads},
      {"reconnect", &AgentCore::m_reconnect, Effect::changes},
      {"identity.repair", &AgentCore::m_identity_repair, Effect::changes},
      {"enroll", &AgentCore::m_enroll, Effect::changes},
      {"enroll.cancel", &AgentCore::m_enroll_cancel, Effect::changes},
      {"device", &AgentCore::m_device, Effect::reads},
      {"device.control", &AgentCore::m_device_control, Effect::changes},
      {"wallets", &AgentCore::m_wallets, Effect::reads},
      {"estimate", &AgentCore::m_estimate, Effect::reads},
      {"earnings", &AgentCore::m_earnings, Effect::reads},
      {"settings.get", &AgentCore::m_settings_get, Effect::reads},
      {"settings.set", &AgentCore::m_settings_set, Effect::changes},
      {"benchmark.now", &AgentCore::m_benchmark_now, Effect::changes},
      {"hw_consent.get", &AgentCore::m_consent_get, Effect::reads},
      {"hw_consent.set", &AgentCore::m_consent_set, Effect::changes},
      {"recovery.prove", &AgentCore::m_recovery_prove, Effect::changes},
  };
  return table;
}

const std::vector<std::string_view>& AgentCore::method_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const MethodEntry& m : methods())
      out.push_back(m.name);
    return out;
  }();
  return names;
}

bool AgentCore::only_reads(std::string_view method) {
  for (const MethodEntry& m : methods()) {
    if (m.name == method) return m.effect == Effect::reads;
  }
  return false;
}

Result<Json> AgentCore::handle(std::string_view method, const Json& params, const Moment& now) {
  for (const MethodEntry& m : methods()) {
    if (m.name == method) {
      tick(now);
      auto out = (this->*m.handler)(params, now);
      if (m.handler != &AgentCore::m_status) shown_changed();
      // What a method changed shows in the state at once (a pause stops the job).
      if (out.ok()) advance_work(now);
      return out;
    }
  }
  if (!shared::is_valid_utf8(method) || method.size() > 100) return fail("Unknown method");
  return fail("Unknown method \"" + std::string(method) + "\"");
}

Result<std::string_view> AgentCore::status_text(const Json& params, const Moment& now) {
  tick(now);
  if (!no_params(params)) return takes_no_params("status");
  if (shown_ != status_shown_ || now.wall_ms < status_from_ms_ || now.wall_ms >= status_until_ms_) {
    std::int64_t same_until = 0;
    status_text_ = shared::to_compact_json(status_json(now, same_until));
    status_shown_ = shown_;
    status_from_ms_ = now.wall_ms;
    status_until_ms_ = same_until;
  }
  advance_work(now);
  return std::string_view(status_text_);
}

Result<Json> AgentCore::m_status(const Json& params, const Moment& now) {
  if (!no_params(params)) return takes_no_params("status");
  std::int64_t same_until = 0;
  return status_json(now, same_until);
}

Json AgentCore::status_json(const Moment& now, std::int64_t& same_until) {
  const DeviceContext dev = context(now);
  LinkState link;
  if (signed_in()) link = network_->link(dev, now);
  // What the time alone changes: the local time of the decision's schedule and the day
  // change with the whole second (earlier clocks keep nothing), the sensors are read again
  // a second after they were read, the local pause ends, and the link's own moments.
  const RunDecision run = decision(now);
  const std::int64_t wall = now.wall_ms;
  same_until = wall < 0 ? wall + 1 : saturating_mul(wall / 1000 + 1, 1000);
  same_until = std::min(same_until, saturating_add(readings_ms_, 1000));
  if (const Json& until = member_of(settings_, "paused_until_ms"); until.is_number()) {
    const double end = std::floor(until.get<double>());
    if (end > static_cast<double>(wall) && end < static_cast<double>(same_until)) {
      same_until = static_cast<std::int64_t>(end);
    }
  }
  same_until = std::min(same_until, link.same_until_ms);
  const std::string conn = connection(link);
  // Built member by member into the maps: an initializer list would first make an array of
  // every member and copy it, several times the work of the members themselves, and this
  // is the answer the program asks for most often.
  Json::object_t st;
  st.emplace("connection", conn);
  st.emplace("reconnect_in_s",
             link.reconnect_in_s && conn == "offline" ? Json(*link.reconnect_in_s) : Json());
  st.emplace("decision", decision_json(run));
  if (signed_in()) {
    st.emplace("notices", std::move(link.notices));
  } else {
    Json::object_t notices;
    notices.emplace("paused_by", nullptr);
    notices.emplace("recovery_in_progress", false);
    notices.emplace("reverify_required", false);
    st.emplace("notices", std::move(notices));
  }
  if (job_active_) {
    Json::object_t job;
    job.emplace("model_id", job_.model_id);
    st.emplace("job", std::move(job));
  } else {
    st.emplace("job", nullptr);
  }
  st.emplace("benchmark", benchmark_);
  st.emplace("jobs_completed", jobs_completed_);
  st.emplace("jobs_abandoned", jobs_abandoned_);
  st.emplace("last_error", conn != "connected" ? optional_text(link.last_error) : Json());
  st.emplace("backend", optional_text(backend_));
  if (sandbox_used_) st.emplace("sandbox", network_->sandbox());
  if (link.clock_offset_s && signed_in()) st.emplace("clock_offset_s", *link.clock_offset_s);
  Json::object_t build;
  build.emplace("dev_build", build_.dev_build);
  Json::object_t out;
  out.emplace("status", std::move(st));
  out.emplace("settings", settings_);
  out.emplace("signed_in", signed_in());
  out.emplace("device_id", optional_text(device_id_));
  out.emplace("signin", signin_json());
  out.emplace("hw_consent", optional_text(consent_answer_));
  out.emplace("trust_ceiling", network_->trust_ceiling());
  out.emplace("key_storage", network_->key_storage());
  out.emplace("hardware", hardware_json(hardware_));
  out.emplace("worked_today_s", worked_ms_ / 1000);
  out.emplace("performance", performance_);
  out.emplace("version", build_.version);
  out.emplace("build", std::move(build));
  out.emplace("pilot", network_->pilot());
  out.emplace("environment", network_->environment());
  out.emplace("links", network_->links());
  return Json(std::move(out));
}

Result<Json> AgentCore::m_settings_get(const Json& params, const Moment& now) {
  (void)now;
  if (!no_params(params)) return takes_no_params("settings.get");
  return settings_;
}

Result<Json> AgentCore::m_settings_set(const Json& params, const Moment& now) {
  (void)now;
  auto merged = merge_settings(settings_, params);
  if (!merged) return merged.error();
  settings_ = std::move(merged).value();
  return settings_;
}

Result<Json> AgentCore::m_pause(const Json& params, const Moment& now) {
  if (!params.is_object() || !params.contains("minutes")) {
    return fail("pause needs {\"minutes\": number}");
  }
  const Json& m = params["minutes"];
  if (!m.is_number() || !std::isfinite(m.get<double>()) || m.get<double>() <= 0 ||
      m.get<double>() > static_cast<double>(kPauseMinutesMax)) {
    return fail(kPauseMinutesRule);
  }
  // So few minutes that they round to no time at all pause nothing either.
  const auto length = static_cast<std::int64_t>(std::llround(m.get<double>() * 60000));
  if (length <= 0) return fail(kPauseMinutesRule);
  pause_due_ = saturating_add(now.mono_ms, length);
  settings_["paused_until_ms"] = saturating_add(now.wall_ms, length);
  return settings_;
}

Result<Json> AgentCore::m_resume(const Json& params, const Moment& now) {
  (void)now;
  if (!no_params(params)) return takes_no_params("resume");
  settings_["paused_until_ms"] = nullptr;
  pause_due_.reset();
  return settings_;
}

Result<Json> AgentCore::m_signin_start(const Json& params, const Moment& now) {
  if (!no_params(params)) return takes_no_params("signin.start");
  if (signed_in()) return fail("This computer is already signed in. Sign out first.");
  set_signin_idle();
  const DeviceCodeGrant g = network_->start_signin(now);
  si_state_ = "pending";
  si_user_code_ = g.user_code;
  si_device_code_ = g.device_code;
  si_uri_ = g.verification_uri;
  si_uri_complete_ = g.verification_uri_complete;
  si_expires_ms_ = g.expires_at_ms;
  si_expires_due_ = saturating_add(now.mono_ms, g.expires_in_ms);
  return signin_json();
}

Result<Json> AgentCore::m_signin_status(const Json& params, const Moment& now) {
  (void)now;
  if (!no_params(params)) return takes_no_params("signin.status");
  // verification_uri_complete is there only while a sign-in waits for the user.
  return signin_json();
}

Result<Json> AgentCore::m_signin_reset(const Json& params, const Moment& now) {
  if (!no_params(params)) return takes_no_params("signin.reset");
  forget_signin(now);
  return signin_json();
}

Result<Json> AgentCore::m_signout(const Json& params, const Moment& now) {
  if (!no_params(params)) return takes_no_params("signout");
  forget_signin(now);
  return signin_json();
}

Result<Json> AgentCore::m_consent_get(const Json& params, const Moment& now) {
  (void)now;
  if (!no_params(params)) return takes_no_params("hw_consent.get");
  const ConsentDocument doc = network_->consent_document();
  return Json{{"text", doc.text},
              {"version", doc.version},
              {"text_sha256", sha256_hex(doc.text)},
              {"refused_message", doc.refused_message},
              {"kind", "hw_identifiers"},
              {"decision", optional_text(consent_answer_)}};
}

Result<Json> AgentCore::m_consent_set(const Json& params, const Moment& now) {
  if (!params.is_object() || !params.contains("accept") || !params["accept"].is_boolean()) {
    return fail("hw_consent.set needs accept (true or false) and text_sha256");
  }
  if (!params.contains("text_sha256") || !params["text_sha256"].is_string()) {
    return fail("hw_consent.set needs text_sha256, the hash of the text that was shown");
  }
  if (params["text_sha256"].get<std::string>() != consent_sha256()) {
    return fail(
        "The permission text has changed since it was shown (text_sha256 does not match). "
        "Load it again and answer the current text.");
  }
  const bool accept = params["accept"].get<bool>();
  const ConsentDocument doc = network_->consent_document();
  consent_answer_ = accept ? "accepted" : "refused";
  consent_version_ = doc.version;
  consent_sha_ = consent_sha256();
  consent_ms_ = now.wall_ms;
  const bool consent_block = si_state_ == "blocked" && si_code_.starts_with("consent_");
  if (accept && (si_state_ == "consent_required" || consent_block)) {
    set_signin_idle();
  } else if (!accept && signed_in() && !registered() &&
             (si_state_ == "consent_required" || si_state_ == "idle" || consent_block)) {
    set_signin_idle();
    si_state_ = "blocked";
    si_code_ = "consent_refused";
    si_message_ = doc.refused_message;
  }
  return Json{{"hw_consent", consent_answer_},
              {"version", consent_version_},
              {"text_sha256", consent_sha_}};
}

Result<Json> AgentCore::m_enroll(const Json& params, const Moment& now) {
  if (!params.is_object()) return fail("enroll needs {\"replaces_device_id\": id or null}");
  std::optional<std::string> replaces;
  if (params.contains("replaces_device_id") && !params["replaces_device_id"].is_null()) {
    const Json& r = params["replaces_device_id"];
    if (!r.is_string() || r.get<std::string>().empty()) {
      return fail("enroll: replaces_device_id must be a device id or null");
    }
    replaces = r.get<std::string>();
  }
  if (!signed_in()) return fail("Sign in before registering this computer");
  if (registered()) return fail("This computer is already registered");
  if (si_state_ == "enrolling") return signin_json();
  if (consent_answer_ != "accepted") {
    const bool refused = consent_answer_ == "refused";
    set_signin_idle();
    si_state_ = "blocked";
    si_code_ = refused ? "consent_refused" : "consent_required";
    si_message_ = refused ? network_->consent_document().refused_message
                          : "Allow the hardware identifiers to register this computer.";
    return signin_json();
  }
  EnrollRequest req;
  req.account_id = account_id_;
  req.replaces_device_id = replaces;
  req.candidates_seen = si_state_ == "choose_replace";
  req.name = machine_name();
  req.hardware = hardware_;
  req.consent_sha256 = consent_sha_;
  const EnrollReply reply = network_->start_enroll(req, now);
  set_signin_idle();
  switch (reply.kind) {
    case EnrollReply::Kind::accepted:
      si_state_ = "enrolling";
      enroll_ticket_ = reply.ticket;
      advance_enroll(now);  // a registration without delay is done at once
      break;
    case EnrollReply::Kind::choose_replace:
      si_state_ = "choose_replace";
      si_candidates_ = reply.candidates;
      break;
    case EnrollReply::Kind::blocked:
      si_state_ = "blocked";
      si_code_ = reply.code;
      si_message_ = reply.message;
      break;
    case EnrollReply::Kind::failed:
      si_state_ = "error";
      si_code_ = reply.code;
      si_message_ = reply.message;
      break;
  }
  return signin_json();
}

Result<Json> AgentCore::m_enroll_cancel(const Json& params, const Moment& now) {
  (void)now;
  if (!no_params(params)) return takes_no_params("enroll.cancel");
  if (si_state_ == "enrolling" || si_state_ == "choose_replace") {
    set_signin_idle();
    if (signed_in() && consent_answer_ != "accepted") si_state_ = "consent_required";
  }
  return signin_json();
}

Result<Json> AgentCore::m_device(const Json& params, const Moment& now) {
  if (!no_params(params)) return takes_no_params("device");
  if (!signed_in()) return fail("Sign in to see this device");
  if (!registered()) return fail("This computer is not registered with the account yet");
  auto view = network_->device_view(context(now), now);
  if (!view) return view.error();
  Json out = std::move(view).value();
  if (!device_name_.empty() && !has(out, "name")) out["name"] = device_name_;
  return out;
}

Result<Json> AgentCore::m_device_control(const Json& params, const Moment& now) {
  if (!params.is_object() || !params.contains("action") || !params["action"].is_string()) {
    return fail("device.control needs an action: \"pause\", \"resume\" or \"self_revoke\"");
  }
  const std::string action = params["action"].get<std::string>();
  if (action != "pause" && action != "resume" && action != "self_revoke") {
    return fail("device.control: action must be \"pause\", \"resume\" or \"self_revoke\"");
  }
  if (action == "self_revoke" &&
      (!params.contains("confirm") || params["confirm"] != Json("remove"))) {
    return fail("device.control: removing this device needs confirm \"remove\"");
  }
  if (!signed_in()) return fail("Sign in to manage this device");
  if (!registered()) return fail("This computer is not registered with the account yet");
  auto done = network_->device_control(context(now), action, now);
  if (!done) return done.error();
  if (action == "self_revoke") {
    if (job_active_) stop_job(false, now);
    device_id_.clear();
    device_name_.clear();
    set_signin_idle();
  }
  return Json::object();
}

Result<Json> AgentCore::m_reconnect(const Json& params, const Moment& now) {
  if (!no_params(params)) return takes_no_params("reconnect");
  network_->reconnect(now);
  return Json::object();
}

Result<Json> AgentCore::m_identity_repair(const Json& params, const Moment& now) {
  if (!no_params(params)) return takes_no_params("identity.repair");
  auto message = network_->repair_identity(context(now));
  if (!message) return message.error();
  return Json{{"message", message.value()}};
}

Result<Json> AgentCore::m_recovery_prove(const Json& params, const Moment& now) {
  if (!params.is_object() || !params.contains("code") || !params["code"].is_string()) {
    return fail("recovery.prove needs the recovery code as a text: {\"code\": \"…\"}");
  }
  const std::string code = params["code"].get<std::string>();
  if (shared::trim_white_space(code).empty()) return fail("Enter the recovery code");
  if (code.size() > kRecoveryCodeMax) return fail("That recovery code is too long");
  if (!signed_in()) return fail("Sign in before signing a recovery");
  // The page sends the code as typed; blanks around it are not part of the code.
  auto message =
      network_->prove_recovery(context(now), std::string(shared::trim_white_space(code)));
  if (!message) return message.error();
  return Json{{"message", message.value()}};
}

Result<Json> AgentCore::m_benchmark_now(const Json& params, const Moment& now) {
  (void)now;
  if (!params.is_object() || !params.contains("enabled") || !params["enabled"].is_boolean()) {
    return fail("benchmark.now needs {\"enabled\": true or false}");
  }
  settings_["benchmark_now"] = params["enabled"].get<bool>();
  return settings_;
}

Result<Json> AgentCore::m_estimate(const Json& params, const Moment& now) {
  if (!no_params(params)) return takes_no_params("estimate");
  EstimateInput in;
  in.hardware = hardware_;
  in.minutes_per_day = work_minutes_per_day(settings_);
  in.power_pct = std::clamp<std::int64_t>(int_of(settings_, "power_pct", 100), 10, 100);
  return network_->estimate(context(now), in);
}

Result<Json> AgentCore::m_earnings(const Json& params, const Moment& now) {
  if (!no_params(params)) return takes_no_params("earnings");
  return network_->earnings(context(now), now);
}

Result<Json> AgentCore::m_wallets(const Json& params, const Moment& now) {
  if (!no_params(params)) return takes_no_params("wallets");
  return network_->wallets(context(now));
}

}  // namespace brenvo::agent
