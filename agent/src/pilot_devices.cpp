// PilotNetwork: the registrations and the devices registered with an account.
#include "pilot_network.hpp"

#include <algorithm>

#include "pilot_network_parts.hpp"
#include "shared/hex.hpp"

namespace brenvo::agent {

using namespace pilot_parts;

namespace {

// Codes without their own text fall back to a generic sentence that quotes the code.
std::string blocked_message(const std::string& code) {
  if (code == "hardware_in_use") {
    return "This computer's hardware is already registered to another account. Remove it "
           "there, or ask for help on the web.";
  }
  if (code == "device_limit") {
    return "Your account has reached its device limit. Verify your identity on the web to add "
           "more.";
  }
  if (code == "consent_refused") return kRefusedMessage;
  if (code == "consent_required") {
    return "Allow the hardware identifiers to register this computer.";
  }
  if (code == "replace_not_confirmed") {
    return "The device to replace could not be confirmed. Register this computer as a new "
           "device instead.";
  }
  return "Registration was refused by the network (" + code + ").";
}

}  // namespace

EnrollReply PilotNetwork::start_enroll(const EnrollRequest& request, const Moment& now) {
  EnrollReply r;
  // The scripted failure applies on every attempt when enroll_fail_times is unset. Otherwise it
  // applies only until that many have failed: with 2, the first two attempts fail and the third
  // goes on.
  const bool failing =
      !scenario_.enroll_fail_times || failed_enrolls_ < *scenario_.enroll_fail_times;
  // A scripted block takes precedence over a scripted error. Both count in failed_enrolls_, so one
  // count limits either.
  if (failing && !scenario_.enroll_blocked.empty()) {
    failed_enrolls_ = saturating_add(failed_enrolls_, 1);
    r.kind = EnrollReply::Kind::blocked;
    r.code = scenario_.enroll_blocked;
    // A message set in the scenario overrides the text looked up by code.
    r.message = scenario_.enroll_blocked_message.empty() ? blocked_message(r.code)
                                                         : scenario_.enroll_blocked_message;
    return r;
  }
  if (failing && !scenario_.enroll_error.empty()) {
    failed_enrolls_ = saturating_add(failed_enrolls_, 1);
    r.kind = EnrollReply::Kind::failed;
    r.code = scenario_.enroll_error;
    r.message = scenario_.enroll_error_message.empty() ? error_message(r.code)
                                                       : scenario_.enroll_error_message;
    return r;
  }
  // A replacement must name a device among known_devices_. If it does not, the reply is blocked,
  // and no ticket or counter changes.
  if (request.replaces_device_id) {
    bool found = false;
    for (const Json& c : known_devices_) {
      if (text_of(c, "device_id") == *request.replaces_device_id) found = true;
    }
    if (!found) {
      r.kind = EnrollReply::Kind::blocked;
      r.code = "replace_not_confirmed";
      r.message = blocked_message(r.code);
      return r;
    }
  } else if (!request.candidates_seen && !known_devices_.empty()) {
    r.kind = EnrollReply::Kind::choose_replace;
    r.candidates = known_devices_;
    return r;
  }
  // Tickets are numbered by the count of accepted registrations, so each one in a run gets its own
  // text.
  enrolls_ = saturating_add(enrolls_, 1);
  r.ticket = "pilot-enroll-" + std::to_string(enrolls_);
  std::string device_id;
  if (request.replaces_device_id) {
    device_id = *request.replaces_device_id;
  } else {
    // A new id comes from a digest of the device count and the account id, so the same count and
    // account give the same id in another run.
    devices_ = saturating_add(devices_, 1);
    device_id = "dev_pilot_" +
                shared::sha256_hex(
                    "pilot-device:" + std::to_string(devices_) + ":" + request.account_id, 8);
  }
  // The ticket keeps what the poll needs; done_due is enroll_delay_s after now on the elapsed-time
  // clock.
  tickets_[r.ticket] =
      Ticket{.started_ms = now.wall_ms,
             .device_id = device_id,
             .name = request.name,
             .account_id = request.account_id,
             .replaces = request.replaces_device_id,
             .started_at = now.mono_ms,
             .done_due = saturating_add(now.mono_ms, to_ms(scenario_.enroll_delay_s))};
  return r;
}

EnrollPoll PilotNetwork::poll_enroll(const std::string& ticket, const Moment& now) {
  EnrollPoll p;
  const auto found = tickets_.find(ticket);
  if (found == tickets_.end()) {
    p.kind = EnrollPoll::Kind::failed;
    p.code = "no_answer";
    p.message = "The registration was not found on the network. Try again.";
    return p;
  }
  // Before done_due the poll is returned with its defaults, and the ticket stays for the next
  // poll.
  if (now.mono_ms < found->second.done_due) return p;
  // The ticket is moved out before the erase, because the erase invalidates `found`.
  const Ticket t = std::move(found->second);
  tickets_.erase(found);
  p.kind = EnrollPoll::Kind::done;
  p.device_id = t.device_id;
  // The registered id leaves the replace candidates, so a replaced device is not offered again.
  Json kept = Json::array();
  for (const Json& c : known_devices_) {
    if (text_of(c, "device_id") != p.device_id) kept.push_back(c);
  }
  known_devices_ = std::move(kept);
  // Assigning by id means a replacement overwrites the old entry, so its registration moments, and
  // with them its probation, start again at now.
  registered_[p.device_id] = Device{.registered_ms = now.wall_ms,
                                    .name = t.name,
                                    .account_id = t.account_id,
                                    .registered_at = now.mono_ms};
  // For the next kConnectingMs, link reports "connecting" and forbids work.
  connecting_until_ = saturating_add(now.mono_ms, kConnectingMs);
  return p;
}

void PilotNetwork::cancel_enroll(const std::string& ticket) {
  tickets_.erase(ticket);
}

// The view is built from link(), the probation check and the receipts; an unregistered or empty
// device id fails.
Result<Json> PilotNetwork::device_view(const DeviceContext& device, const Moment& now) {
  const auto found = registered_.find(device.device_id);
  if (device.device_id.empty() || found == registered_.end()) {
    return fail("This computer is not registered with the account yet");
  }
  const Device reg = found->second;
  const LinkState ls = link(device, now);
  const Json paused_by = ls.notices["paused_by"];
  const bool probation = on_probation(device.device_id, now);
  std::string benchmark_day;
  // The benchmark day is taken from the receipt whose key finished last, across all receipts. With
  // none, the status stays "benchmarking".
  if (!receipts_.empty()) {
    const auto latest = std::max_element(receipts_.begin(), receipts_.end(), finished_earlier);
    benchmark_day = day_of(latest->second.submitted_ms);
  }
  // Status precedence is revoked, then no benchmark yet, then probation, then active. Activity
  // prefers working over any pause, local or reported by link.
  Json out{{"device_id", device.device_id},
           {"connection", ls.connection == "connected" ? "online" : "offline"},
           {"activity", device.working                                    ? "working"
                        : (device.paused_locally || !paused_by.is_null()) ? "paused"
                                                                          : "idle"},
           {"paused_by", paused_by},
           {"status", scenario_.revoked       ? "revoked"
                      : benchmark_day.empty() ? "benchmarking"
                      : probation             ? "probation"
                                              : "active"},
           {"tier", probation ? "probation" : "established"},
           {"reliability",
            Json{{"tier", probation ? "probation" : "stable"},
                 {"since_day", day_of(reg.registered_ms)},
                 {"benefits", Json{{"queue_priority", probation ? "standard" : "higher"},
                                   {"bonus_pct", probation ? 0 : 5}}},
                 {"improve", probation ? Json{"build_tenure", "keep_regular_hours"}
                                       : Json{"keep_regular_hours", "avoid_disconnects"}}}}};
  if (!reg.name.empty()) out["name"] = reg.name;
  if (!benchmark_day.empty()) out["benchmark_date"] = benchmark_day;
  return out;
}

Result<void> PilotNetwork::device_control(const DeviceContext& device, const std::string& action,
                                          const Moment& now) {
  (void)now;
  if (device.device_id.empty() || !registered_.contains(device.device_id)) {
    return fail("This computer is not registered with the account yet");
  }
  // The pause flag is one for the whole simulation, not one per device, and link() reads it.
  if (action == "pause") {
    paused_by_user_ = true;
  } else if (action == "resume") {
    // A pause set by the scenario as "morvant" cannot be lifted by this action.
    if (scenario_.paused_by == "morvant") {
      return fail("The network paused this device itself; it cannot be resumed from here");
    }
    paused_by_user_ = false;
  } else if (action == "self_revoke") {
    // Removing the registration makes later views and controls fail until the device enrolls
    // again; it also clears the user's pause.
    registered_.erase(device.device_id);
    paused_by_user_ = false;
  } else {
    return fail("Unknown device action \"" + action + "\"");
  }
  return {};
}

Result<std::string> PilotNetwork::prove_recovery(const DeviceContext& device,
                                                 const std::string& code) {
  if (device.device_id.empty()) return fail("Only a registered device can sign a recovery");
  // When the scenario sets no recovery code, any code is accepted.
  if (!scenario_.recovery_code.empty() && code != scenario_.recovery_code) {
    return fail("That recovery code was not recognised. Check it and try again.");
  }
  return std::string("This device signed the recovery. Finish it on the web.");
}

Result<std::string> PilotNetwork::repair_identity(const DeviceContext& device) {
  // The only check is that an account is signed in.
  if (device.account_id.empty()) return fail("Sign in before repairing the device identity");
  return std::string("The device identity was checked and is in order.");
}

}  // namespace brenvo::agent
