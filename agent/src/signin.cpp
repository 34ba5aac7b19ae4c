/*
 * Turns sign-in states into their names and back through a single table, and turns a Signin into
 * the page's answer, into a saved record and back again. answer shows the grant's fields only
 * while a grant is pending and the candidates only while a device may be replaced. save writes
 * every field, plus the time left on the grant at `now`. load reads them back through a
 * StateRecord, which notes each member it cannot take and gives its fallback.
 */
#include "signin.hpp"

#include <utility>

#include "enum_names.hpp"

namespace brenvo::agent {

using shared::Json;

namespace {

// One table serves both directions, so the name that save writes is the name that load looks up.
constexpr EnumNames<SigninState, 8> kNames{{
    {SigninState::idle, "idle"},
    {SigninState::pending, "pending"},
    {SigninState::consent_required, "consent_required"},
    {SigninState::choose_replace, "choose_replace"},
    {SigninState::enrolling, "enrolling"},
    {SigninState::done, "done"},
    {SigninState::error, "error"},
    {SigninState::blocked, "blocked"},
}};

// A sign-in saved by an earlier version is shown as expiring at most this far ahead.
constexpr std::int64_t kShownLongestMs = std::int64_t{30} * 60 * 1000;

}  // namespace

std::string_view signin_state_text(SigninState state) {
  return name_of(kNames, state);
}

std::optional<SigninState> signin_state_named(std::string_view text) {
  return value_named(kNames, text);
}

Json Signin::answer() const {
  Json out{{"state", signin_state_text(state)}};
  // The grant's fields appear only while pending; in any other state they are left out of the
  // answer even when they are set.
  if (is(SigninState::pending)) {
    out["user_code"] = user_code;
    out["verification_uri"] = verification_uri;
    out["verification_uri_complete"] = verification_uri_complete;
    out["expires_at_ms"] = expires.shown_ms;
  }
  if (!code.empty()) out["code"] = code;
  if (!message.empty()) out["message"] = message;
  if (is(SigninState::choose_replace)) out["candidates"] = candidates;
  return out;
}

// Both the shown end and the milliseconds left at `now` are written; load hands both to
// Deadline::read_back.
Json Signin::save(const Moment& now) const {
  return Json{{"state", signin_state_text(state)},
              {"user_code", user_code},
              {"device_code", device_code},
              {"verification_uri", verification_uri},
              {"verification_uri_complete", verification_uri_complete},
              {"expires_at_ms", expires.shown_ms},
              {"expires_in_ms", expires.left_ms(now)},
              {"code", code},
              {"message", message},
              {"candidates", candidates},
              {"enroll_ticket", enroll_ticket}};
}

Signin Signin::load(const StateRecord& record, const Moment& now) {
  Signin s;
  // A missing state reads as "idle" without a note; a non-text state or an unknown name is noted
  // and leaves the default, idle.
  const std::string state = record.text("state", "idle");
  if (const auto known = signin_state_named(state)) {
    s.state = *known;
  } else {
    record.note("state");
  }
  s.user_code = record.text("user_code");
  s.device_code = record.text("device_code");
  s.verification_uri = record.text("verification_uri");
  s.verification_uri_complete = record.text("verification_uri_complete");
  const std::int64_t expires_ms = record.time("expires_at_ms");
  // The time left is capped at kShownLongestMs (1,800,000 ms). For example, a saved 3,600,000 is
  // noted and read as 1,800,000. A missing or non-integer length gives none.
  s.expires = Deadline::read_back(expires_ms, record.length_ms("expires_in_ms", kShownLongestMs),
                                  kShownLongestMs, now);
  // Only a running sign-in's end follows the clock.
  if (!s.is(SigninState::pending)) s.expires.shown_ms = expires_ms;
  s.code = record.text("code");
  s.message = record.text("message");
  // Anything but an array that fits_kept is noted and read as an empty array.
  s.candidates = record.value("candidates", Json::array());
  s.enroll_ticket = record.text("enroll_ticket");
  return s;
}

}  // namespace brenvo::agent
