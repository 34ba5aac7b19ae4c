// AgentCore: the method table, and the methods that relay the network's own records: the
// device, the account's identity and recovery, the estimate and the money. The others are in
// the files of their concerns.
#include "agent_core.hpp"

#include <algorithm>

#include "agent_core_parts.hpp"
#include "json_read.hpp"
#include "settings.hpp"
#include "shared/text.hpp"

namespace brenvo::agent {

using namespace core_parts;

namespace {

// Longest accepted recovery code, checked on the text as sent, before its blanks are trimmed.
constexpr std::size_t kRecoveryCodeMax = 256;

}  // namespace

// Every method, its handler and whether it may change the state. One that changes is saved
// before it is answered and undone when the save fails; one that only reads is answered at
// once, and a failed save does not fail it.
const std::vector<AgentCore::MethodEntry>& AgentCore::methods() {
  // handle searches this table in order and the first name that matches wins. method_names lists
  // the names in this same order, and `effect` decides whether a request is saved before it is
  // answered.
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
  // The list is built once from the table, on the first call.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const MethodEntry& m : methods())
      out.push_back(m.name);
    return out;
  }();
  return names;
}

// An unknown method is not reported as read-only, so it is treated like one that changes the
// state.
bool AgentCore::only_reads(std::string_view method) {
  for (const MethodEntry& m : methods()) {
    if (m.name == method) return m.effect == Effect::reads;
  }
  return false;
}

Result<Json> AgentCore::m_device(const Json& params, const Moment& now) {
  if (!no_params(params)) return takes_no_params("device");
  // Sign-in is checked before registration, and the network is asked only when both hold.
  if (!signed_in()) return fail("Sign in to see this device");
  if (!registered()) return fail("This computer is not registered with the account yet");
  auto view = network_->device_view(context(now), now);
  if (!view) return view.error();
  Json out = std::move(view).value();
  // The locally known name is added only when the network's view has no name of its own.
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
  // self_revoke needs confirm to be exactly the string "remove". All shape checks come before the
  // sign-in checks, so a malformed request fails whatever the state.
  if (action == "self_revoke" &&
      (!params.contains("confirm") || params["confirm"] != Json("remove"))) {
    return fail("device.control: removing this device needs confirm \"remove\"");
  }
  if (!signed_in()) return fail("Sign in to manage this device");
  if (!registered()) return fail("This computer is not registered with the account yet");
  auto done = network_->device_control(context(now), action, now);
  // When the network refuses, the error is returned and nothing local changes.
  if (!done) return done.error();
  if (action == "self_revoke") {
    // A running job is abandoned and reported while device_id_ is still set, because stop_job
    // sends a context built from it.
    if (job_) stop_job(false, now);
    device_id_.clear();
    device_name_.clear();
    // account_id_ is kept: the computer stays signed in but is no longer registered, and the
    // sign-in returns to idle.
    end_signin();
  }
  return Json::object();
}

Result<Json> AgentCore::m_reconnect(const Json& params, const Moment& now) {
  if (!no_params(params)) return takes_no_params("reconnect");
  // Always answers an empty object; the network's reconnect gives back no result to check.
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
  // Blank-only codes fail. The length limit applies to the untrimmed text, so 250 characters plus
  // 10 blanks fail.
  if (shared::trim_white_space(code).empty()) return fail("Enter the recovery code");
  if (code.size() > kRecoveryCodeMax) return fail("That recovery code is too long");
  if (!signed_in()) return fail("Sign in before signing a recovery");
  // The page sends the code as typed; blanks around it are not part of the code.
  auto message =
      network_->prove_recovery(context(now), std::string(shared::trim_white_space(code)));
  if (!message) return message.error();
  return Json{{"message", message.value()}};
}

Result<Json> AgentCore::m_estimate(const Json& params, const Moment& now) {
  if (!no_params(params)) return takes_no_params("estimate");
  EstimateInput in;
  in.hardware = hardware_;
  // The daily minutes and power share come from the current settings; the network computes the
  // estimate.
  in.minutes_per_day = work_minutes_per_day(settings_);
  in.power_pct = work_settings_of(settings_).power_pct;
  return network_->estimate(context(now), in);
}

Result<Json> AgentCore::m_earnings(const Json& params, const Moment& now) {
  if (!no_params(params)) return takes_no_params("earnings");
  // The network's result or error is passed on as it is.
  return network_->earnings(context(now), now);
}

Result<Json> AgentCore::m_wallets(const Json& params, const Moment& now) {
  if (!no_params(params)) return takes_no_params("wallets");
  // The network's result or error is passed on as it is.
  return network_->wallets(context(now));
}

}  // namespace brenvo::agent
