#pragma once
// Where the sign-in and the registration of this computer stand: the device-code grant that
// waits for the user, the registration's ticket, and the outcome the page is shown. A plain
// value: the core alone changes it, and tells the network.
#include <optional>
#include <string>
#include <string_view>

#include "deadline.hpp"
#include "moment.hpp"
#include "shared/json.hpp"
#include "state_reader.hpp"

namespace brenvo::agent {

enum class SigninState {
  idle,              // nothing under way
  pending,           // a grant waits for the user's approval
  consent_required,  // signed in; the hardware identifiers wait for an answer
  choose_replace,    // the account holds its most devices: one may be replaced
  enrolling,         // the registration runs
  done,              // this computer is registered
  error,             // the sign-in or the registration failed
  blocked,           // the registration cannot go on as things stand
};

// The name the page and the state file know the state by.
std::string_view signin_state_text(SigninState state);
// The state of that name; none for a text that names none.
std::optional<SigninState> signin_state_named(std::string_view text);

struct Signin {
  SigninState state = SigninState::idle;
  // The grant, while it waits for the user.
  std::string user_code;
  std::string device_code;
  std::string verification_uri;
  std::string verification_uri_complete;
  Deadline expires;  // shown: the network's own end of the grant
  // Why it failed or is blocked (the network's code and message), or what to do next.
  std::string code;
  std::string message;
  shared::Json candidates = shared::Json::array();  // the devices it may replace
  std::string enroll_ticket;                        // the registration, while it runs

  // In `to`, with nothing of before kept.
  static Signin in(SigninState to, std::string code = {}, std::string message = {}) {
    Signin s;
    s.state = to;
    s.code = std::move(code);
    s.message = std::move(message);
    return s;
  }
  bool is(SigninState s) const { return state == s; }

  // The answer of the sign-in methods, and the status's "signin".
  shared::Json answer() const;
  shared::Json save(const Moment& now) const;
  // A state of no known name reads as idle, and is noted.
  static Signin load(const StateRecord& record, const Moment& now);
  // Only a grant that waits has an end that follows the clock.
  void follow_wall_clock(const Moment& now) {
    if (is(SigninState::pending)) expires.follow_wall_clock(now);
  }
};

}  // namespace brenvo::agent
