// AgentCore: the saved state, written and read back (also the undo of a change that could
// not be saved). Each value writes and reads its own record.
#include "agent_core.hpp"

#include "agent_core_parts.hpp"
#include "json_read.hpp"
#include "settings.hpp"
#include "state_reader.hpp"

namespace brenvo::agent {

using namespace core_parts;

Json AgentCore::save() const {
  return Json{
      {"format", 1},
      {"settings", settings_record(last_)},
      {"consent", consent_.save()},
      {"account_id", account_id_},
      {"device", Json{{"id", device_id_}, {"name", device_name_}}},
      {"signin", signin_.save(last_)},
      {"counters", Json{{"jobs_completed", jobs_completed_}, {"jobs_abandoned", jobs_abandoned_}}},
      {"worked", worked_.save()},
      {"pause_left_ms", paused(last_) ? Json(pause_->left_ms(last_)) : Json()},
      {"job", job_ ? job_->save() : Json()},
      {"benchmark", benchmark_ ? benchmark_->record() : Json()},
      // Its run time means something only while the benchmark runs.
      {"benchmark_run_ms", benchmark_running() ? Json(benchmark_->run_ms) : Json()},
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
  consent_ = Consent::load(state.record("consent"));
  account_id_ = state.text("account_id");
  const StateRecord device = state.record("device");
  device_id_ = device.text("id");
  device_name_ = device.text("name");
  signin_ = Signin::load(state.record("signin"), now);
  const StateRecord counters = state.record("counters");
  jobs_completed_ = counters.count("jobs_completed");
  jobs_abandoned_ = counters.count("jobs_abandoned");
  worked_ = WorkedDays::load(state.record("worked"));
  job_ = RunningJob::load(state.record("job"), now);
  benchmark_ = BenchmarkRun::load(state, now);
  pause_.reset();
  if (const Json& until = member_of(settings_, "paused_until_ms"); until.is_number_integer()) {
    // A pause never lasts longer than it was given, whatever the clock did meanwhile; one
    // that has ended is gone.
    pause_ = Deadline::read_back(until.get<std::int64_t>(),
                                 state.length_ms("pause_left_ms", kPauseLongestMs), kPauseLongestMs,
                                 now);
    if (!paused(now)) pause_.reset();
  }
  settings_.erase("paused_until_ms");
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
