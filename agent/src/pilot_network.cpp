#include "pilot_network.hpp"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "json_read.hpp"
#include "shared/hex.hpp"

namespace brenvo::agent {
namespace {

using shared::fail;

constexpr std::string_view kSite = "https://pilot.brenvo.example";
constexpr std::string_view kSigninPage = "https://login.pilot.brenvo.example/device";
constexpr std::int64_t kSigninLifetimeMs = std::int64_t{10} * 60 * 1000;
constexpr std::int64_t kConnectingMs = 1500;
// The local weeks whose verified total is kept.
constexpr std::size_t kWeeksKept = 4;
constexpr const char* kBalanceKeys[] = {"pending",    "in_escrow", "in_review",
                                        "releasable", "sent",      "clawed_back"};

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

const char* const kRefusedMessage =
    "Without the hardware identifiers this computer cannot be registered. You can review "
    "the permission and allow it at any time.";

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

std::string error_message(const std::string& code) {
  if (code == "signin_expired") return "Your sign-in has expired. Sign in again.";
  if (code == "no_answer") return "The network did not answer. Try again in a moment.";
  if (code == "key_changed") return "This device's key has changed. Sign in again.";
  return "The network reported an error (" + code + ").";
}

// When the benchmark of a receipt's key finished: the key's decimal digits; a key that is
// no such number (read back from a file) counts as older than any.
std::int64_t finished_of(std::string_view key) {
  std::int64_t n = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), n);
  if (error != std::errc() || end != key.data() + key.size() || n < 0) return -1;
  return n;
}

// Orders receipts (key and receipt) by when their benchmarks finished.
constexpr auto finished_earlier = [](const auto& a, const auto& b) {
  return finished_of(a.first) < finished_of(b.first);
};

std::int64_t to_ms(double seconds) {
  return static_cast<std::int64_t>(std::llround(seconds * 1000));
}

}  // namespace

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

ConsentDocument PilotNetwork::consent_document() const {
  return ConsentDocument{kConsentText, "2026-11-19.1", kRefusedMessage};
}

EnrollReply PilotNetwork::start_enroll(const EnrollRequest& request, const Moment& now) {
  EnrollReply r;
  const bool failing =
      !scenario_.enroll_fail_times || failed_enrolls_ < *scenario_.enroll_fail_times;
  if (failing && !scenario_.enroll_blocked.empty()) {
    failed_enrolls_ = saturating_add(failed_enrolls_, 1);
    r.kind = EnrollReply::Kind::blocked;
    r.code = scenario_.enroll_blocked;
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
  enrolls_ = saturating_add(enrolls_, 1);
  r.ticket = "pilot-enroll-" + std::to_string(enrolls_);
  std::string device_id;
  if (request.replaces_device_id) {
    device_id = *request.replaces_device_id;
  } else {
    devices_ = saturating_add(devices_, 1);
    device_id = "dev_pilot_" +
                shared::sha256_hex(
                    "pilot-device:" + std::to_string(devices_) + ":" + request.account_id, 8);
  }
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
  if (now.mono_ms < found->second.done_due) return p;
  const Ticket t = std::move(found->second);
  tickets_.erase(found);
  p.kind = EnrollPoll::Kind::done;
  p.device_id = t.device_id;
  Json kept = Json::array();
  for (const Json& c : known_devices_) {
    if (text_of(c, "device_id") != p.device_id) kept.push_back(c);
  }
  known_devices_ = std::move(kept);
  registered_[p.device_id] = Device{.registered_ms = now.wall_ms,
                                    .name = t.name,
                                    .account_id = t.account_id,
                                    .registered_at = now.mono_ms};
  connecting_until_ = saturating_add(now.mono_ms, kConnectingMs);
  return p;
}

void PilotNetwork::cancel_enroll(const std::string& ticket) {
  tickets_.erase(ticket);
}

bool PilotNetwork::offline_now(const Moment& now) const {
  if (scenario_.offline) return true;
  return scenario_.offline_for_s &&
         now.mono_ms < saturating_add(started_.mono_ms, to_ms(*scenario_.offline_for_s));
}

LinkState PilotNetwork::link(const DeviceContext& device, const Moment& now) {
  LinkState s;
  s.clock_offset_s = scenario_.clock_offset_s;
  const std::string paused_by = scenario_.paused_by == "morvant" ? "morvant"
                                : paused_by_user_                ? "user"
                                                                 : "";
  s.notices = Json{{"paused_by", paused_by.empty() ? Json() : Json(paused_by)},
                   {"recovery_in_progress", scenario_.recovery_in_progress},
                   {"reverify_required", scenario_.reverify_required}};
  s.may_work = paused_by.empty();
  const bool connecting = connecting_until_ && *connecting_until_ > now.mono_ms;
  if (connecting) s.same_until_ms = wall_of(*connecting_until_, now);
  if (offline_now(now)) {
    // Attempts repeat every reconnect_in_s; `reconnect` brings the next one forward.
    const std::int64_t period = to_ms(scenario_.reconnect_in_s);
    if (!next_attempt_ || *next_attempt_ <= now.mono_ms) {
      next_attempt_ = saturating_add(now.mono_ms, period);
    }
    s.connection = connecting ? "connecting" : "offline";
    s.reconnect_in_s = (*next_attempt_ - now.mono_ms + 999) / 1000;
    s.last_error = scenario_.last_error;
    s.may_work = false;
    // The count of whole seconds drops at the next multiple of 1000 before the attempt.
    s.same_until_ms =
        std::min(s.same_until_ms, wall_of(*next_attempt_ - (*s.reconnect_in_s - 1) * 1000, now));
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
  connecting_until_ = saturating_add(now.mono_ms, kConnectingMs);
  if (offline_now(now))
    next_attempt_ = saturating_add(now.mono_ms, to_ms(scenario_.reconnect_in_s));
}

std::int64_t PilotNetwork::probation_ms() const {
  return saturating_mul(scenario_.probation_days, 86'400'000);
}

// Probation counts the days of the device's life on the elapsed-time clock, across restarts.
bool PilotNetwork::on_probation(const std::string& device_id, const Moment& now) const {
  const auto reg = registered_.find(device_id);
  return reg != registered_.end() &&
         now.mono_ms < saturating_add(reg->second.registered_at, probation_ms());
}

std::string PilotNetwork::day_of(std::int64_t ms) const {
  return local_day_of(ms);
}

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
  if (!receipts_.empty()) {
    const auto latest = std::max_element(receipts_.begin(), receipts_.end(), finished_earlier);
    benchmark_day = day_of(latest->second.submitted_ms);
  }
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
  if (action == "pause") {
    paused_by_user_ = true;
  } else if (action == "resume") {
    if (scenario_.paused_by == "morvant") {
      return fail("The network paused this device itself; it cannot be resumed from here");
    }
    paused_by_user_ = false;
  } else if (action == "self_revoke") {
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
  if (!scenario_.recovery_code.empty() && code != scenario_.recovery_code) {
    return fail("That recovery code was not recognised. Check it and try again.");
  }
  return std::string("This device signed the recovery. Finish it on the web.");
}

Result<std::string> PilotNetwork::repair_identity(const DeviceContext& device) {
  if (device.account_id.empty()) return fail("Sign in before repairing the device identity");
  return std::string("The device identity was checked and is in order.");
}

Result<Json> PilotNetwork::estimate(const DeviceContext& device, const EstimateInput& input) {
  if (device.account_id.empty()) return fail("Sign in to see an estimate");
  const bool gpu = input.hardware.vram_mb > 0;
  const Nano rate_low = gpu ? 3 * kCpuRateLow : kCpuRateLow;
  const Nano rate_high = gpu ? 3 * kCpuRateHigh : kCpuRateHigh;
  const std::int64_t watts = gpu ? 220 : 65;
  const std::int64_t pct = input.power_pct;
  // Working minutes in 30 days: minutes a day × 30 × utilisation, scaled by the power share.
  const std::int64_t work = input.minutes_per_day * 30 * kUtilizationPermille * pct;  // ×1000×100
  const Nano gross_low = scale(rate_low, work, 60LL * 1000 * 100);
  const Nano gross_high = scale(rate_high, work, 60LL * 1000 * 100);
  const Nano electricity = scale(kElectricityPerKwh, work * watts, 60LL * 1000 * 100 * 1000);
  const auto mult_pm = static_cast<std::int64_t>(std::llround(scenario_.multiplier * 1000));
  auto after = [&](Nano gross, std::int64_t m) {
    return saturating_add(scale(gross, m, 1000), -electricity);
  };
  Json out{
      {"low_usd", usd_text(after(gross_low, mult_pm))},
      {"high_usd", usd_text(after(gross_high, mult_pm))},
      {"base", Json{{"low_usd", usd_text(after(gross_low, 1000))},
                    {"high_usd", usd_text(after(gross_high, 1000))}}},
      {"multiplier", scenario_.multiplier},
      {"period", "month"},
      {"rate_card_version", "pilot-2026-11"},
      {"assumptions", Json{{"electricity_usd_per_kwh", 0.15},
                           {"electricity_cost_usd", usd_text(electricity)},
                           {"avg_watts", watts * pct / 100},
                           {"hours_per_day", static_cast<double>(input.minutes_per_day) / 60.0},
                           {"utilization", static_cast<double>(kUtilizationPermille) / 1000.0}}}};
  if (!scenario_.multiplier_end.empty()) out["multiplier_end"] = scenario_.multiplier_end;
  return out;
}

Result<Json> PilotNetwork::earnings(const DeviceContext& device, const Moment& now) {
  if (device.account_id.empty()) return fail("Sign in to see your earnings");
  const std::string week = local_week_of(now.wall_ms);
  Nano week_verified = 0;
  for (const auto& [w, verified] : weeks_) {
    if (w == week) week_verified = verified;
  }
  Json totals = Json::object();
  for (const char* key : kBalanceKeys)
    totals[key] = usd_text(balances_[key]);
  Json alerts = Json::array();
  for (const Json& a : scenario_.alerts)
    alerts.push_back(Json{{"message", a}});
  Json probation = nullptr;
  if (const auto reg = registered_.find(device.device_id); reg != registered_.end()) {
    probation =
        Json{{"active", on_probation(device.device_id, now)},
             {"escrow_days", scenario_.probation_days},
             {"ends_on", day_of(saturating_add(reg->second.registered_ms, probation_ms()))}};
  }
  return Json{{"totals", totals},
              {"this_week_verified_usd", usd_text(week_verified)},
              {"as_of", day_of(now.wall_ms)},
              {"probation", probation},
              {"alerts", alerts}};
}

Result<Json> PilotNetwork::wallets(const DeviceContext& device) {
  if (device.account_id.empty()) return fail("Sign in to see your payout account");
  if (scenario_.wallets.is_array()) return Json{{"data", scenario_.wallets}};
  // A test account's wallet: 44 characters from the account id.
  static constexpr char kBase58[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  const std::string hex = shared::sha256_hex("pilot-wallet:" + device.account_id, 32);
  std::string address;
  for (std::size_t i = 0; address.size() < 44; ++i) {
    const auto byte =
        static_cast<unsigned>(std::stoul(hex.substr((i * 2) % hex.size(), 2), nullptr, 16));
    address.push_back(kBase58[(byte + i) % (sizeof kBase58 - 1)]);
  }
  return Json{{"data", Json::array({Json{{"wallet_id", "pilot-wallet-1"},
                                         {"chain", "pilot-testnet"},
                                         {"address", address},
                                         {"status", "active"}}})}};
}

JobOffer PilotNetwork::offer_job(const DeviceContext& device, const Moment& now) {
  (void)device;
  (void)now;
  static constexpr const char* kModels[] = {"whisper-small", "bge-m3", "whisper-base"};
  JobOffer job;
  job.model_id = kModels[static_cast<std::size_t>(jobs_ % 3)];
  job.backend = "simulated-cpu";
  job.seconds = static_cast<std::int64_t>(std::llround(scenario_.job_seconds));
  jobs_ = saturating_add(jobs_, 1);
  return job;
}

void PilotNetwork::job_finished(const DeviceContext& device, const JobOffer& job, bool completed,
                                const Moment& now) {
  (void)job;
  if (!completed) return;
  const auto mult_pm = static_cast<std::int64_t>(std::llround(scenario_.multiplier * 1000));
  const Nano credit = scale(scenario_.job_reward, mult_pm, 1000);
  const char* bucket = on_probation(device.device_id, now) ? "in_escrow" : "pending";
  balances_[bucket] = saturating_add(balances_[bucket], credit);
  // The week credited goes first, with the total it had.
  std::pair<std::string, Nano> week{local_week_of(now.wall_ms), 0};
  for (auto it = weeks_.begin(); it != weeks_.end(); ++it) {
    if (it->first == week.first) {
      week.second = it->second;
      weeks_.erase(it);
      break;
    }
  }
  week.second = saturating_add(week.second, credit);
  weeks_.insert(weeks_.begin(), std::move(week));
  if (weeks_.size() > kWeeksKept) weeks_.resize(kWeeksKept);
}

void PilotNetwork::submit_benchmark(const DeviceContext& device, const Json& entry,
                                    const Moment& now) {
  (void)device;
  receipts_[std::to_string(int_of(entry, "finished_ms"))] =
      Receipt{.submitted_ms = now.wall_ms,
              .submitted_at = now.mono_ms,
              .due = saturating_add(now.mono_ms, to_ms(scenario_.benchmark_receipt_s))};
  keep_latest_receipts();
}

void PilotNetwork::keep_latest_receipts() {
  if (receipts_.size() <= kReceiptsKept) return;
  // One pass, however many a file brought.
  std::vector<std::pair<std::int64_t, std::string>> by_finish;
  by_finish.reserve(receipts_.size());
  for (const auto& [key, r] : receipts_)
    by_finish.emplace_back(finished_of(key), key);
  const std::size_t drop = by_finish.size() - kReceiptsKept;
  std::nth_element(by_finish.begin(), by_finish.begin() + static_cast<std::ptrdiff_t>(drop),
                   by_finish.end());
  for (std::size_t i = 0; i < drop; ++i)
    receipts_.erase(by_finish[i].second);
}

bool PilotNetwork::benchmark_received(const DeviceContext& device, std::int64_t finished_ms,
                                      const Moment& now) {
  (void)device;
  const auto receipt = receipts_.find(std::to_string(finished_ms));
  return receipt != receipts_.end() && now.mono_ms >= receipt->second.due;
}

void PilotNetwork::follow_wall_clock(const Moment& now) {
  // Only what is still under way: what has ended keeps the moments it ended with.
  for (auto& [code, g] : grants_) {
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
    if (on_probation(id, now)) d.registered_ms = wall_of(d.registered_at, now);
  }
}

Json PilotNetwork::save(const Moment& now) const {
  Json balances = Json::object();
  for (const auto& [key, value] : balances_)
    balances[key] = value;
  // Each step with its wall-clock moments, which an agent of the earlier format reads, and
  // beside them the time left of each, measured on the elapsed-time clock.
  Json grants = Json::object();
  Json grants_left = Json::object();
  for (const auto& [code, g] : grants_) {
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
    probation_left[id] = left_until(saturating_add(d.registered_at, probation_ms()), now);
  }
  // The latest week as the earlier format has it; the others beside it.
  Json other_weeks = Json::array();
  for (std::size_t i = 1; i < weeks_.size(); ++i)
    other_weeks.push_back(Json{{"week", weeks_[i].first}, {"verified", weeks_[i].second}});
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

void PilotNetwork::load(const StateRecord& saved, const Moment& now) {
  signins_ = saved.count("signins");
  enrolls_ = saved.count("enrolls");
  devices_ = saved.count("devices");
  jobs_ = saved.count("jobs");
  failed_enrolls_ = saved.count("failed_enrolls");
  known_devices_ = saved.value("known_devices", known_devices_);
  paused_by_user_ = saved.flag("paused_by_user", paused_by_user_);
  constexpr Nano kNanoMin = std::numeric_limits<Nano>::min();
  constexpr Nano kNanoMax = std::numeric_limits<Nano>::max();
  const StateRecord balances = saved.record("balances");
  for (const char* key : kBalanceKeys)
    balances_[key] = balances.whole(key, kNanoMin, kNanoMax, balances_[key]);
  weeks_.clear();
  if (const std::string week = saved.text("week"); !week.empty()) {
    weeks_.emplace_back(week, saved.whole("week_verified", kNanoMin, kNanoMax, 0));
  }
  for (const StateRecord& other : saved.list("other_weeks")) {
    const std::string week = other.text("week");
    // Each week is kept once, and only so many.
    const bool known = std::any_of(weeks_.begin(), weeks_.end(),
                                   [&](const auto& kept) { return kept.first == week; });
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
    g.started_at = saturating_sub(g.approved_due, signin_delay);
    const bool under_way = g.expires_due > now.mono_ms;
    g.started_ms = under_way ? moved_after_load(started, g.started_at, now) : started;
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
    if (r.has("replaces")) t.replaces = r.text("replaces");
    t.done_due = due_after_load(saturating_add(started, enroll_delay),
                                tickets_left.length_ms(id, kStateLengthMaxMs), enroll_delay, now);
    t.started_at = saturating_sub(t.done_due, enroll_delay);
    t.started_ms =
        t.done_due > now.mono_ms ? moved_after_load(started, t.started_at, now) : started;
  }
  // Finished ms to submitted ms.
  receipts_.clear();
  const StateRecord receipts_left = time_left.record("receipts");
  const std::int64_t receipt = to_ms(scenario_.benchmark_receipt_s);
  const StateRecord benchmarks = saved.record("benchmarks");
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
    const std::int64_t end = due_after_load(
        saturating_add(since, probation), probation_left.length_ms(id, probation), probation, now);
    d.registered_at = saturating_sub(end, probation);
    d.registered_ms = end > now.mono_ms ? moved_after_load(since, d.registered_at, now) : since;
  }
}

}  // namespace brenvo::agent
