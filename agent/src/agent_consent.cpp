// AgentCore: the consent to the use of the hardware identifiers, which the registration
// waits for.
#include "agent_core.hpp"

#include "agent_core_parts.hpp"
#include "shared/hex.hpp"

namespace brenvo::agent {

using namespace core_parts;

// The text's SHA-256 hex given here is what hw_consent.set must send back as text_sha256.
Result<Json> AgentCore::m_consent_get(const Json& params, const Moment& now) {
  (void)now;
  if (!no_params(params)) return takes_no_params("hw_consent.get");
  const ConsentDocument doc = network_->consent_document();
  return Json{{"text", doc.text},
              {"version", doc.version},
              {"text_sha256", shared::sha256_hex(doc.text)},
              {"refused_message", doc.refused_message},
              {"kind", "hw_identifiers"},
              {"decision", consent_.answer_json()}};
}

Result<Json> AgentCore::m_consent_set(const Json& params, const Moment& now) {
  if (!params.is_object() || !params.contains("accept") || !params["accept"].is_boolean()) {
    return fail("hw_consent.set needs accept (true or false) and text_sha256");
  }
  if (!params.contains("text_sha256") || !params["text_sha256"].is_string()) {
    return fail("hw_consent.set needs text_sha256, the hash of the text that was shown");
  }
  const ConsentDocument doc = network_->consent_document();
  const std::string sha = shared::sha256_hex(doc.text);
  // A mismatch fails before anything is recorded, so an answer always belongs to the text the
  // network serves now.
  if (params["text_sha256"].get<std::string>() != sha) {
    return fail(
        "The permission text has changed since it was shown (text_sha256 does not match). "
        "Load it again and answer the current text.");
  }
  const bool accept = params["accept"].get<bool>();
  // The new decision replaces any earlier one, whatever that was.
  consent_ = Consent::given(accept, doc.version, sha, now);
  // The registration that waited for the answer goes on, or is blocked by it.
  const bool waited = signin_.is(SigninState::consent_required) ||
                      (signin_.is(SigninState::blocked) && signin_.code.starts_with("consent_"));
  // Acceptance resumes only a registration that waited: consent_required, or blocked with a code
  // starting "consent_". Refusal blocks only a signed-in computer that is not registered yet, and
  // only when it waited or was idle.
  if (accept && waited) {
    end_signin();
  } else if (!accept && signed_in() && !registered() && (waited || signin_.is(SigninState::idle))) {
    end_signin(SigninState::blocked, "consent_refused", doc.refused_message);
  }
  return Json{{"hw_consent", consent_.answer_json()},
              {"version", consent_.version},
              {"text_sha256", consent_.text_sha256}};
}

}  // namespace brenvo::agent
