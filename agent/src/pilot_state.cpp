// PilotNetwork: its records written into the agent's state and read back.
#include "pilot_network.hpp"

#include <algorithm>
#include <limits>

#include "pilot_network_parts.hpp"

namespace brenvo::agent {

using namespace pilot_parts;

// The returned record has two layers. The first holds the fields an agent of the earlier format
// reads: counts, wall-clock moments, and "week" with "week_verified". The second, under
// "time_left", holds each pending step's remaining length, which load resumes from.
Json PilotNetwork::save(const Moment& now) const {
  Json balances = Json::object();
  for (const auto& [key, value] : balances_)
    balances[key] = value;
  // Each step with its wall-clock moments, which an agent of the earlier format reads, and
  // beside them the time left of each, measured on the elapsed-time clock.
  Json grants = Json::object();
  Json grants_left = Json::object();
  for (const auto& [code, g] : grants_) {
    // started_ms and expires_at_ms are wall-clock values. The due fields (approved_due,
    // expires_due) are on the elapsed-time clock and are written only as time left through
    // left_until.
    grants[code] = Json{{"started_ms", g.started_ms}, {"expires_at_ms", g.expires_at_ms}};
    grants_left[code] = Json{{"approved", left_until(g.approved_due, now)},
                             {"expires", left_until(g.expires_due, now)}};
  }
  Json tickets = Json::object();
  Json tickets_left = Json::object();
  for (const auto& [id, t] : tickets_) {
    tickets[id] = Json{{"started_ms", t.started_ms},
                       {"device_id", t.device_id},
                       {"name", t.name},
                       {"account_id", t.account_id},
                       {"replaces", t.replaces ? Json(*t.replaces) : Json()}};
    tickets_left[id] = left_until(t.done_due, now);
  }
  Json benchmarks = Json::object();
  Json receipts_left = Json::object();
  for (const auto& [key, r] : receipts_) {
    benchmarks[key] = r.submitted_ms;
    receipts_left[key] = left_until(r.due, now);
  }
  Json registered = Json::object();
  Json probation_left = Json::object();
  for (const auto& [id, d] : registered_) {
    registered[id] =
        Json{{"registered_ms", d.registered_ms}, {"name", d.name}, {"account_id", d.account_id}};
    // A device stores no probation due, so its end is rebuilt as registered_at plus
    // probation_ms(). The saturating add keeps a huge registered_at from wrapping.
    probation_left[id] = left_until(saturating_add(d.registered_at, probation_ms()), now);
  }
  // The latest week as the earlier format has it; the others beside it.
  Json other_weeks = Json::array();
  // weeks_.front() is the latest week and is already written as "week" and "week_verified", so the
  // loop starts at index 1.
  for (std::size_t i = 1; i < weeks_.size(); ++i)
    other_weeks.push_back(Json{{"week", weeks_[i].first}, {"verified", weeks_[i].second}});
  // With no weeks kept, "week" is saved as an empty string and "week_verified" as 0. Load treats
  // an empty week as no week.
  return Json{{"signins", signins_},
              {"enrolls", enrolls_},
              {"devices", devices_},
              {"jobs", jobs_},
              {"failed_enrolls", failed_enrolls_},
              {"grants", grants},
              {"tickets", tickets},
              {"known_devices", known_devices_},
              {"registered", registered},
              {"benchmarks", benchmarks},
              {"paused_by_user", paused_by_user_},
              {"balances", balances},
              {"week", weeks_.empty() ? std::string() : weeks_.front().first},
              {"week_verified", weeks_.empty() ? 0 : weeks_.front().second},
              {"other_weeks", other_weeks},
              {"time_left", Json{{"grants", grants_left},
                                 {"tickets", tickets_left},
                                 {"receipts", receipts_left},
                                 {"probation", probation_left}}}};
}

// Every section of the in-memory state is replaced here. Each pending step's due is rebuilt by
// due_after_load from four inputs: the wall-clock due, the saved time left (capped), the step's
// full length and now. The start on the elapsed clock is then derived backwards from that due.
void PilotNetwork::load(const StateRecord& saved, const Moment& now) {
  signins_ = saved.count("signins");
  enrolls_ = saved.count("enrolls");
  devices_ = saved.count("devices");
  jobs_ = saved.count("jobs");
  failed_enrolls_ = saved.count("failed_enrolls");
  // The current values are passed as defaults, so a record without these members leaves them
  // unchanged.
  known_devices_ = saved.value("known_devices", known_devices_);
  paused_by_user_ = saved.flag("paused_by_user", paused_by_user_);
  constexpr Nano kNanoMin = std::numeric_limits<Nano>::min();
  constexpr Nano kNanoMax = std::numeric_limits<Nano>::max();
  const StateRecord balances = saved.record("balances");
  // Only keys in kBalanceKeys are read, and any other key in the saved record is ignored. A
  // missing key keeps the amount already held in memory.
  for (const char* key : kBalanceKeys)
    balances_[key] = balances.whole(key, kNanoMin, kNanoMax, balances_[key]);
  weeks_.clear();
  // The saved front week goes back to weeks_[0], so the latest week stays first across a save and
  // load.
  if (const std::string week = saved.text("week"); !week.empty()) {
    weeks_.emplace_back(week, saved.whole("week_verified", kNanoMin, kNanoMax, 0));
  }
  for (const StateRecord& other : saved.list("other_weeks")) {
    const std::string week = other.text("week");
    // Each week is kept once, and only so many.
    const bool known = std::any_of(weeks_.begin(), weeks_.end(),
                                   [&](const auto& kept) { return kept.first == week; });
    // A week that has no name, repeats one already kept, or arrives once kWeeksKept are held is
    // handed to note and not kept. For example, a list that repeats the front week drops that
    // repeat.
    if (week.empty() || known || weeks_.size() == kWeeksKept) {
      other.note("week");
      continue;
    }
    weeks_.emplace_back(week, other.whole("verified", kNanoMin, kNanoMax, 0));
  }

  // The steps under way go on from the time they had left (a file of an earlier version
  // has only their wall-clock moments); each started on the elapsed-time clock its length
  // before its end.
  const StateRecord time_left = saved.record("time_left");
  grants_.clear();
  const StateRecord grants_left = time_left.record("grants");
  // The scenario gives the sign-in delay in seconds. When a file has no time left, the approved
  // due falls back to started plus this delay, on the wall clock.
  const std::int64_t signin_delay = to_ms(scenario_.signin_delay_s);
  for (const auto& [code, r] : saved.records("grants")) {
    const StateRecord left = grants_left.record(code);
    Grant& g = grants_[code];
    const std::int64_t started = r.time("started_ms");
    const std::int64_t expires = r.time("expires_at_ms");
    g.approved_due =
        due_after_load(saturating_add(started, signin_delay),
                       left.length_ms("approved", kStateLengthMaxMs), signin_delay, now);
    g.expires_due = due_after_load(expires, left.length_ms("expires", kStateLengthMaxMs),
                                   kSigninLifetimeMs, now);
    // Only the due is recovered, so the start is the due minus the delay. For example, a delay of
    // 5000 ms and a due at mono 12000 give started_at 7000.
    g.started_at = saturating_sub(g.approved_due, signin_delay);
    // Only a grant whose expiry is still ahead gets its shown start moved by moved_after_load. An
    // expired grant keeps its saved wall-clock start.
    const bool under_way = g.expires_due > now.mono_ms;
    g.started_ms = under_way ? moved_after_load(started, g.started_at, now) : started;
    // Unlike started_ms, the shown expiry is recomputed whether or not the grant is still under
    // way.
    g.expires_at_ms = shown_after_load(expires, g.expires_due, now);
  }
  tickets_.clear();
  const StateRecord tickets_left = time_left.record("tickets");
  const std::int64_t enroll_delay = to_ms(scenario_.enroll_delay_s);
  for (const auto& [id, r] : saved.records("tickets")) {
    Ticket& t = tickets_[id];
    const std::int64_t started = r.time("started_ms");
    t.device_id = r.text("device_id");
    t.name = r.text("name");
    t.account_id = r.text("account_id");
    // The replaced device id is set only when the record has the member; otherwise t.replaces
    // stays empty.
    if (r.has("replaces")) t.replaces = r.text("replaces");
    t.done_due = due_after_load(saturating_add(started, enroll_delay),
                                tickets_left.length_ms(id, kStateLengthMaxMs), enroll_delay, now);
    // The ticket start follows the same pattern as grants: the done due minus the enroll delay,
    // moved on the wall clock only while still pending.
    t.started_at = saturating_sub(t.done_due, enroll_delay);
    t.started_ms =
        t.done_due > now.mono_ms ? moved_after_load(started, t.started_at, now) : started;
  }
  // Finished ms to submitted ms.
  receipts_.clear();
  const StateRecord receipts_left = time_left.record("receipts");
  const std::int64_t receipt = to_ms(scenario_.benchmark_receipt_s);
  const StateRecord benchmarks = saved.record("benchmarks");
  // benchmarks is a flat object from key to submitted_ms rather than an object of records, so the
  // raw JSON keys are walked instead of using records().
  for (auto it = benchmarks.json().begin(); it != benchmarks.json().end(); ++it) {
    Receipt& r = receipts_[it.key()];
    const std::int64_t submitted = benchmarks.time(it.key());
    r.due = due_after_load(saturating_add(submitted, receipt),
                           receipts_left.length_ms(it.key(), kStateLengthMaxMs), receipt, now);
    r.submitted_at = saturating_sub(r.due, receipt);
    r.submitted_ms =
        r.due > now.mono_ms ? moved_after_load(submitted, r.submitted_at, now) : submitted;
  }
  // A file of an earlier version kept every one: the oldest go.
  keep_latest_receipts();
  // A device's probation, too, goes on from the time it had left.
  registered_.clear();
  const StateRecord probation_left = time_left.record("probation");
  const std::int64_t probation = probation_ms();
  for (const auto& [id, r] : saved.records("registered")) {
    Device& d = registered_[id];
    const std::int64_t since = r.time("registered_ms");
    d.name = r.text("name");
    d.account_id = r.text("account_id");
    // The saved remainder is capped at one full probation rather than at kStateLengthMaxMs.
    const std::int64_t end = due_after_load(
        saturating_add(since, probation), probation_left.length_ms(id, probation), probation, now);
    d.registered_at = saturating_sub(end, probation);
    // As with the other steps, the wall-clock start is moved only while the probation has not yet
    // ended.
    d.registered_ms = end > now.mono_ms ? moved_after_load(since, d.registered_at, now) : since;
  }
}

}  // namespace brenvo::agent
