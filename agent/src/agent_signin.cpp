// AgentCore: the sign-in, and the registration of this computer with the account.
#include "agent_core.hpp"

#include <optional>

#include "agent_core_parts.hpp"

namespace brenvo::agent {

using namespace core_parts;

namespace {

// Message shown while registration waits for the hardware-identifier consent.
constexpr const char* kConsentNeeded = "Allow the hardware identifiers to register this computer.";

}  // namespace

void AgentCore::end_signin(SigninState to, std::string code, std::string message) {
  // Any grant or registration still open is cancelled with the network, whatever state comes next.
  // Empty codes mean there is nothing to cancel.
  if (!signin_.device_code.empty()) network_->cancel_signin(signin_.device_code);
  if (!signin_.enroll_ticket.empty()) network_->cancel_enroll(signin_.enroll_ticket);
  // Signin::in replaces the whole record, dropping user codes, tickets and candidates. Callers
  // that need a ticket or candidates set them after this call.
  signin_ = Signin::in(to, std::move(code), std::move(message));
}

void AgentCore::forget_signin(const Moment& now) {
  // The network is told only when signed in, with a context built before the ids are cleared.
  if (signed_in()) network_->signed_out(context(now), now);
  end_signin();
  account_id_.clear();
  device_id_.clear();
  device_name_.clear();
}

void AgentCore::advance_signin(const Moment& now) {
  // Only a pending sign-in is polled.
  if (!signin_.is(SigninState::pending)) return;
  const SigninPoll p = network_->poll_signin(signin_.device_code, now);
  if (p.kind == SigninPoll::Kind::pending) {
    // The sign-in ends when the network's grant does: that is the end shown, also for one
    // read back from a state whose own bound was longer.
    const std::int64_t due = saturating_add(now.mono_ms, p.expires_in_ms);
    if (due != signin_.expires.due_ms) {
      signin_.expires.move_to(due, now);
      changed();
    }
    return;
  }
  // Any outcome other than pending changes the saved state.
  changed();
  if (p.kind == SigninPoll::Kind::failed) {
    end_signin(SigninState::error, p.code, p.message);
    return;
  }
  account_id_ = p.account_id;
  if (!p.device_id.empty()) {
    // This computer is registered with the account already.
    device_id_ = p.device_id;
    device_name_ = p.device_name;
    end_signin(SigninState::done);
  } else if (consent_.accepted()) {
    end_signin();
  } else {
    end_signin(SigninState::consent_required, {}, kConsentNeeded);
  }
}

void AgentCore::advance_enroll(const Moment& now) {
  if (!signin_.is(SigninState::enrolling)) return;
  const EnrollPoll p = network_->poll_enroll(signin_.enroll_ticket, now);
  if (p.kind == EnrollPoll::Kind::running) return;
  changed();
  // Clearing the ticket first keeps end_signin from cancelling a registration that has already
  // ended.
  signin_.enroll_ticket.clear();  // ended: nothing to cancel
  if (p.kind == EnrollPoll::Kind::failed) {
    end_signin(SigninState::error, p.code, p.message);
    return;
  }
  end_signin(SigninState::done);
  // Set after end_signin, which leaves the ids alone. The name is this machine's own, not one from
  // the network.
  device_id_ = p.device_id;
  device_name_ = machine_name();
}

Result<Json> AgentCore::m_signin_start(const Json& params, const Moment& now) {
  if (!no_params(params)) return takes_no_params("signin.start");
  if (signed_in()) return fail("This computer is already signed in. Sign out first.");
  // Clears any earlier attempt, cancelling its open grant with the network.
  end_signin();
  const DeviceCodeGrant g = network_->start_signin(now);
  signin_.state = SigninState::pending;
  signin_.user_code = g.user_code;
  signin_.device_code = g.device_code;
  signin_.verification_uri = g.verification_uri;
  signin_.verification_uri_complete = g.verification_uri_complete;
  // The deadline runs on the elapsed clock; the grant's wall-clock moment is kept for display.
  signin_.expires = Deadline{saturating_add(now.mono_ms, g.expires_in_ms), g.expires_at_ms};
  return signin_.answer();
}

Result<Json> AgentCore::m_signin_status(const Json& params, const Moment& now) {
  (void)now;
  if (!no_params(params)) return takes_no_params("signin.status");
  // verification_uri_complete is there only while a sign-in waits for the user.
  return signin_.answer();
}

Result<Json> AgentCore::m_signin_reset(const Json& params, const Moment& now) {
  if (!no_params(params)) return takes_no_params("signin.reset");
  // signin.reset and signout do the same thing: tell the network, end the sign-in and clear all
  // ids.
  forget_signin(now);
  return signin_.answer();
}

Result<Json> AgentCore::m_signout(const Json& params, const Moment& now) {
  if (!no_params(params)) return takes_no_params("signout");
  forget_signin(now);
  return signin_.answer();
}

Result<Json> AgentCore::m_enroll(const Json& params, const Moment& now) {
  // Params must be an object even when no device is replaced. An empty string id is rejected,
  // unlike null or an absent field.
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
  // A repeated request while registering returns the current state without asking the network
  // again.
  if (signin_.is(SigninState::enrolling)) return signin_.answer();
  // The block code tells a refusal apart from a consent never given. Accepting later through
  // hw_consent.set resumes a sign-in blocked by either code, since both start with "consent_".
  if (!consent_.accepted()) {
    if (consent_.refused()) {
      end_signin(SigninState::blocked, "consent_refused",
                 network_->consent_document().refused_message);
    } else {
      end_signin(SigninState::blocked, "consent_required", kConsentNeeded);
    }
    return signin_.answer();
  }
  EnrollRequest req;
  req.account_id = account_id_;
  req.replaces_device_id = replaces;
  // Tells the network whether the user already saw its list of devices to replace.
  req.candidates_seen = signin_.is(SigninState::choose_replace);
  req.name = machine_name();
  req.hardware = hardware_;
  req.consent_sha256 = consent_.text_sha256;
  const EnrollReply reply = network_->start_enroll(req, now);
  switch (reply.kind) {
    case EnrollReply::Kind::accepted:
      end_signin(SigninState::enrolling);
      signin_.enroll_ticket = reply.ticket;
      // Polling at once ends a registration the network finished without delay, within this same
      // request.
      advance_enroll(now);  // a registration without delay is done at once
      break;
    case EnrollReply::Kind::choose_replace:
      end_signin(SigninState::choose_replace);
      signin_.candidates = reply.candidates;
      break;
    case EnrollReply::Kind::blocked:
      end_signin(SigninState::blocked, reply.code, reply.message);
      break;
    case EnrollReply::Kind::failed:
      end_signin(SigninState::error, reply.code, reply.message);
      break;
  }
  return signin_.answer();
}

Result<Json> AgentCore::m_enroll_cancel(const Json& params, const Moment& now) {
  (void)now;
  if (!no_params(params)) return takes_no_params("enroll.cancel");
  if (signin_.is(SigninState::enrolling) || signin_.is(SigninState::choose_replace)) {
    end_signin();
    // After the cancel, a signed-in computer without accepted consent goes back to waiting for
    // consent instead of idle.
    if (signed_in() && !consent_.accepted()) signin_.state = SigninState::consent_required;
  }
  return signin_.answer();
}

}  // namespace brenvo::agent
