// AgentCore: the saved state, written and read back (also the undo of a change that could
// not be saved).
#include "agent_core.hpp"

#include <algorithm>

#include "agent_core_parts.hpp"
#include "json_read.hpp"
#include "settings.hpp"
#include "state_reader.hpp"

namespace brenvo::agent {

using namespace core_parts;

namespace {

// A sign-in saved by an earlier version is shown as expiring at most this far ahead.
constexpr std::int64_t kSigninShownLongestMs = 30 * 60 * 1000;

}  // namespace

Json AgentCore::save() const {
  Json job = nullptr;
  if (job_) {
    job = Json{{"model_id", job_->offer.model_id},
               {"backend", job_->offer.backend},
               {"seconds", job_->offer.seconds},
               {"started_ms", job_->started_ms},
               {"run_ms", job_->run_ms}};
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
                      {"expires_at_ms", si_expires_.shown_ms},
                      {"expires_in_ms", si_expires_.left_ms(last_)},
                      {"code", si_code_},
                      {"message", si_message_},
                      {"candidates", si_candidates_},
                      {"enroll_ticket", enroll_ticket_}}},
      {"counters", Json{{"jobs_completed", jobs_completed_}, {"jobs_abandoned", jobs_abandoned_}}},
      {"worked", Json{{"day", worked_day_}, {"ms", worked_ms_}, {"other_days", other_days}}},
      {"pause_left_ms", pause_ ? Json(pause_->left_ms(last_)) : Json()},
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
  const std::int64_t expires_ms = si.time("expires_at_ms");
  si_expires_ = Deadline::read_back(
      expires_ms, si.length_ms("expires_in_ms", kSigninShownLongestMs), kSigninShownLongestMs, now);
  // Only a running sign-in's end follows the clock.
  if (si_state_ != "pending") si_expires_.shown_ms = expires_ms;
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
  job_.reset();
  if (!job.text("model_id").empty()) {
    RunningJob& j = job_.emplace();
    j.offer.model_id = job.text("model_id");
    j.offer.backend = job.text("backend");
    j.offer.seconds = job.whole("seconds", 1, kStateSecondsMax, 1);
    j.started_ms = job.time("started_ms");
    // A file of an earlier version holds only when the job started.
    const std::int64_t longest = saturating_mul(j.offer.seconds, 1000);
    j.run_ms = job.length_ms("run_ms", longest)
                   .value_or(std::clamp<std::int64_t>(saturating_sub(now.wall_ms, j.started_ms), 0,
                                                      longest));
  }
  // A run's start as the clock reads now: the time the agent was stopped is not run time.
  const auto started_now = [&](std::int64_t started, std::int64_t run_ms) {
    return moved_after_load(started, saturating_sub(now.mono_ms, run_ms), now);
  };
  if (job_) job_->started_ms = started_now(job_->started_ms, job_->run_ms);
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
  pause_.reset();
  if (const Json& until = member_of(settings_, "paused_until_ms"); until.is_number_integer()) {
    const auto until_ms = until.get<std::int64_t>();
    pause_ = Deadline::read_back(until_ms, state.length_ms("pause_left_ms", kPauseLongestMs),
                                 kPauseLongestMs, now);
    // A pause never lasts longer than it was given, whatever the clock did meanwhile.
    if (pause_->shown_ms != until_ms) settings_["paused_until_ms"] = pause_->shown_ms;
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

}  // namespace brenvo::agent
