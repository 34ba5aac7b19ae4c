// AgentCore: the sign-in, the consent to the hardware identifiers and the registration.
#include "agent_core.hpp"

#include <sodium.h>

#include <optional>

#include "agent_core_parts.hpp"
#include "json_read.hpp"

namespace brenvo::agent {

using namespace core_parts;

namespace {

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

}  // namespace

std::string AgentCore::consent_sha256() const {
  return sha256_hex(network_->consent_document().text);
}

Json AgentCore::signin_json() const {
  Json out{{"state", si_state_}};
  if (si_state_ == "pending") {
    out["user_code"] = si_user_code_;
    out["verification_uri"] = si_uri_;
    out["verification_uri_complete"] = si_uri_complete_;
    out["expires_at_ms"] = si_expires_.shown_ms;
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
  si_expires_ = Deadline{};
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

void AgentCore::advance_signin(const Moment& now) {
  if (si_state_ != "pending") return;
  const SigninPoll p = network_->poll_signin(si_device_code_, now);
  if (p.kind == SigninPoll::Kind::pending) {
    // The sign-in ends when the network's grant does: that is the end shown, also for one
    // read back from a state whose own bound was longer.
    const std::int64_t due = saturating_add(now.mono_ms, p.expires_in_ms);
    if (due != si_expires_.due_ms) {
      si_expires_.move_to(due, now);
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
  si_expires_ = Deadline{saturating_add(now.mono_ms, g.expires_in_ms), g.expires_at_ms};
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

}  // namespace brenvo::agent
