// PilotNetwork: its start, its links, the consent text, and the link to the network with its
// moments. The records it keeps are in the pilot_*.cpp of their concerns.
#include "pilot_network.hpp"

#include "pilot_network_parts.hpp"

namespace brenvo::agent {

using namespace pilot_parts;

namespace {

const char* const kConsentText =
    "Brenvo Compute hardware identifiers\n"
    "\n"
    "To register this computer, the agent sends identifiers of its hardware to your "
    "Brenvo Compute account: the processor model, the amount of memory, the graphics card "
    "and a one-way digest of the machine's identifier. They are used only to tell your "
    "devices apart, to stop one computer from being registered twice and to match jobs to "
    "what the computer can do.\n"
    "\n"
    "They are not sold or shared for advertising. You can withdraw this permission by "
    "removing the device from your account; registration then needs it again.\n"
    "\n"
    "This is the pilot network: no real money is paid.";

}  // namespace

// The replace candidates, a user pause and the opening balances all come from the scenario;
// balances are read key by key.
PilotNetwork::PilotNetwork(Scenario scenario, const Moment& started)
    : scenario_(std::move(scenario)), started_(started) {
  known_devices_ = scenario_.replace_candidates;
  paused_by_user_ = scenario_.paused_by == "user";
  for (const char* key : kBalanceKeys) {
    balances_[key] = int_of(scenario_.balances, key);
  }
}

Json PilotNetwork::links() const {
  // The same addresses for the whole run, and in every status answer: made once.
  static const Json addresses = [] {
    auto at = [](std::string_view path) { return std::string(kSite) + std::string(path); };
    return Json{{"earn", at("/earn")},
                {"trust", at("/how-verification-works")},
                {"wallet", at("/account/payout")},
                {"verify", at("/account/verify")},
                {"devices", at("/account/devices")},
                {"recover", at("/account/recover")},
                {"dashboard", at("/dashboard")},
                {"acceptable_use", at("/legal/acceptable-use")},
                {"contributor_agreement", at("/legal/contributor-agreement")}};
  }();
  return addresses;
}

ConsentDocument PilotNetwork::consent_document() const {
  // Returns the consent text, its version label and the message shown when consent is refused.
  return ConsentDocument{kConsentText, "2026-11-19.1", kRefusedMessage};
}

// The offline flag means offline for the whole run; otherwise the device is offline for
// offline_for_s after the start, on the elapsed-time clock.
bool PilotNetwork::offline_now(const Moment& now) const {
  if (scenario_.offline) return true;
  return scenario_.offline_for_s &&
         now.mono_ms < saturating_add(started_.mono_ms, to_ms(*scenario_.offline_for_s));
}

// Checks run in order: offline, sign-in refused, update required, revoked (only for a device with
// an id), connecting, then connected. Each early state forbids work.
LinkState PilotNetwork::link(const DeviceContext& device, const Moment& now) {
  LinkState s;
  s.clock_offset_s = scenario_.clock_offset_s;
  // A pause by the network wins over the user's, and either pause stops work.
  const std::string paused_by = scenario_.paused_by == "morvant" ? "morvant"
                                : paused_by_user_                ? "user"
                                                                 : "";
  s.notices = Json{{"paused_by", paused_by.empty() ? Json() : Json(paused_by)},
                   {"recovery_in_progress", scenario_.recovery_in_progress},
                   {"reverify_required", scenario_.reverify_required}};
  s.may_work = paused_by.empty();
  const bool connecting = connecting_until_ && *connecting_until_ > now.mono_ms;
  // same_until_ms tells the caller when the answer may next change; here that is the end of the
  // connecting window.
  if (connecting) s.same_until_ms = wall_of(*connecting_until_, now);
  if (offline_now(now)) {
    // Attempts repeat every reconnect_in_s; `reconnect` brings the next one forward.
    const std::int64_t period = to_ms(scenario_.reconnect_in_s);
    // The scheduled attempt is kept between calls and moved only once it has passed, so the
    // countdown runs down instead of resetting on every call.
    if (!next_attempt_ || *next_attempt_ <= now.mono_ms) {
      next_attempt_ = saturating_add(now.mono_ms, period);
    }
    s.connection = connecting ? "connecting" : "offline";
    // Rounds up to whole seconds: 2,500 ms left gives 3.
    s.reconnect_in_s = (*next_attempt_ - now.mono_ms + 999) / 1000;
    s.last_error = scenario_.last_error;
    s.may_work = false;
    // The count of whole seconds drops at the next multiple of 1000 before the attempt.
    s.same_until_ms =
        std::min(s.same_until_ms, wall_of(*next_attempt_ - (*s.reconnect_in_s - 1) * 1000, now));
    // Here offline_now held without the offline flag, so offline_for_s is set. The answer also
    // changes when the offline period ends.
    if (!scenario_.offline) {
      s.same_until_ms =
          std::min(s.same_until_ms,
                   wall_of(saturating_add(started_.mono_ms, to_ms(*scenario_.offline_for_s)), now));
    }
    return s;
  }
  if (scenario_.auth_failed) {
    s.connection = "auth_failed";
    s.last_error = "The network did not recognise this device.";
    s.may_work = false;
    return s;
  }
  if (scenario_.update_required) {
    s.connection = "update_required";
    s.last_error = "This agent version can no longer connect to the network.";
    s.may_work = false;
    return s;
  }
  if (!device.device_id.empty() && scenario_.revoked) {
    s.connection = "revoked";
    s.last_error = "The network suspended this device.";
    s.may_work = false;
    return s;
  }
  if (connecting) {
    s.connection = "connecting";
    s.may_work = false;
    return s;
  }
  s.connection = "connected";
  return s;
}

void PilotNetwork::reconnect(const Moment& now) {
  // The connecting window always restarts. While offline, the next attempt is reset to a full
  // period from now.
  connecting_until_ = saturating_add(now.mono_ms, kConnectingMs);
  if (offline_now(now))
    next_attempt_ = saturating_add(now.mono_ms, to_ms(scenario_.reconnect_in_s));
}

std::int64_t PilotNetwork::probation_ms() const {
  // Days become milliseconds with saturation, so a huge day count cannot overflow.
  return saturating_mul(scenario_.probation_days, 86'400'000);
}

// Probation counts the days of the device's life on the elapsed-time clock, across restarts.
bool PilotNetwork::on_probation(const std::string& device_id, const Moment& now) const {
  // An unregistered device is never on probation.
  const auto reg = registered_.find(device_id);
  return reg != registered_.end() &&
         now.mono_ms < saturating_add(reg->second.registered_at, probation_ms());
}

std::string PilotNetwork::day_of(std::int64_t ms) const {
  return local_day_of(ms);
}

// Steps still under way have their wall-clock moments recomputed from their elapsed-clock moments,
// so a wall clock set meanwhile moves them along with it.
void PilotNetwork::follow_wall_clock(const Moment& now) {
  // Only what is still under way: what has ended keeps the moments it ended with.
  for (auto& [code, g] : grants_) {
    // Expired grants keep the wall-clock moments they ended with.
    if (g.expires_due <= now.mono_ms) continue;
    g.started_ms = wall_of(g.started_at, now);
    g.expires_at_ms = wall_of(g.expires_due, now);
  }
  for (auto& [id, t] : tickets_) {
    if (t.done_due > now.mono_ms) t.started_ms = wall_of(t.started_at, now);
  }
  for (auto& [key, r] : receipts_) {
    if (r.due > now.mono_ms) r.submitted_ms = wall_of(r.submitted_at, now);
  }
  for (auto& [id, d] : registered_) {
    // Devices past probation keep their registered_ms unchanged.
    if (on_probation(id, now)) d.registered_ms = wall_of(d.registered_at, now);
  }
}

}  // namespace brenvo::agent
