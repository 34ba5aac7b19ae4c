// PilotNetwork: the sign-ins, each a device code with its grant.
#include "pilot_network.hpp"

#include <sodium.h>

#include "pilot_network_parts.hpp"

namespace brenvo::agent {

using namespace pilot_parts;

std::string pilot_parts::error_message(const std::string& code) {
  if (code == "signin_expired") return "Your sign-in has expired. Sign in again.";
  if (code == "no_answer") return "The network did not answer. Try again in a moment.";
  if (code == "key_changed") return "This device's key has changed. Sign in again.";
  return "The network reported an error (" + code + ").";
}

namespace {

// Two groups of four letters and digits that cannot be confused with one another, drawn
// at random: a code that others could foresee would let them approve the sign-in.
std::string random_user_code() {
  static constexpr char kAlphabet[] = "BCDFGHJKLMNPQRSTVWXZ23456789";
  std::string code;
  for (int i = 0; i < 8; ++i) {
    if (i == 4) code.push_back('-');
    code.push_back(kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)]);
  }
  return code;
}

}  // namespace

DeviceCodeGrant PilotNetwork::start_signin(const Moment& now) {
  signins_ = saturating_add(signins_, 1);
  DeviceCodeGrant g;
  g.device_code = "pilot-dc-" + std::to_string(signins_);
  g.user_code = random_user_code();
  g.verification_uri = std::string(kSigninPage);
  g.verification_uri_complete = std::string(kSigninPage) + "?user_code=" + g.user_code;
  g.expires_in_ms = kSigninLifetimeMs;
  g.expires_at_ms = saturating_add(now.wall_ms, kSigninLifetimeMs);
  grants_[g.device_code] =
      Grant{.started_ms = now.wall_ms,
            .expires_at_ms = g.expires_at_ms,
            .started_at = now.mono_ms,
            .approved_due = saturating_add(now.mono_ms, to_ms(scenario_.signin_delay_s)),
            .expires_due = saturating_add(now.mono_ms, kSigninLifetimeMs)};
  return g;
}

SigninPoll PilotNetwork::poll_signin(const std::string& device_code, const Moment& now) {
  SigninPoll p;
  const auto grant = grants_.find(device_code);
  if (grant == grants_.end()) {
    p.kind = SigninPoll::Kind::failed;
    p.code = "signin_expired";
    p.message = error_message(p.code);
    return p;
  }
  if (now.mono_ms >= grant->second.expires_due) {
    grants_.erase(grant);
    p.kind = SigninPoll::Kind::failed;
    p.code = "signin_expired";
    p.message = error_message(p.code);
    return p;
  }
  if (now.mono_ms < grant->second.approved_due) {
    p.expires_in_ms = left_until(grant->second.expires_due, now);
    return p;
  }
  grants_.erase(grant);
  if (!scenario_.signin_error.empty()) {
    p.kind = SigninPoll::Kind::failed;
    p.code = scenario_.signin_error;
    p.message = scenario_.signin_error_message.empty() ? error_message(p.code)
                                                       : scenario_.signin_error_message;
    return p;
  }
  p.kind = SigninPoll::Kind::approved;
  p.account_id = "pilot-account-1";
  // This computer's registration with the account, kept since it signed out, comes back.
  for (const auto& [id, d] : registered_) {
    if (d.account_id == p.account_id || d.account_id.empty()) {
      p.device_id = id;
      p.device_name = d.name;
      connecting_until_ = saturating_add(now.mono_ms, kConnectingMs);
      break;
    }
  }
  return p;
}

void PilotNetwork::cancel_signin(const std::string& device_code) {
  grants_.erase(device_code);
}

void PilotNetwork::signed_out(const DeviceContext& device, const Moment& now) {
  // The account keeps the device, its probation and its tier, for the next sign-in to it.
  (void)device;
  (void)now;
}

}  // namespace brenvo::agent
