#include "pilot_network.hpp"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "json_read.hpp"

namespace brenvo::agent {
namespace {

using shared::fail;

constexpr std::string_view kSite = "https://pilot.brenvo.example";
constexpr std::string_view kSigninPage = "https://login.pilot.brenvo.example/device";
constexpr std::int64_t kSigninLifetimeMs = 10 * 60 * 1000;
constexpr std::int64_t kConnectingMs = 1500;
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

std::string digest_hex(std::string_view text, std::size_t bytes) {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < bytes && i < sizeof out; ++i) {
    hex.push_back(kHex[out[i] >> 4]);
    hex.push_back(kHex[out[i] & 0x0F]);
  }
  return hex;
}

// Two groups of four letters and digits that cannot be confused with one another.
std::string user_code_for(std::int64_t n) {
  static constexpr char kAlphabet[] = "BCDFGHJKLMNPQRSTVWXZ23456789";
  unsigned char out[crypto_hash_sha256_BYTES];
  const std::string seed = "pilot-user-code:" + std::to_string(n);
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(seed.data()), seed.size());
  std::string code;
  for (int i = 0; i < 8; ++i) {
    if (i == 4) code.push_back('-');
    code.push_back(kAlphabet[out[i] % (sizeof kAlphabet - 1)]);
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
  g.user_code = user_code_for(signins_);
  g.verification_uri = std::string(kSigninPage);
  g.verification_uri_complete = std::string(kSigninPage) + "?user_code=" + g.user_code;
  g.expires_in_ms = kSigninLifetimeMs;
  g.expires_at_ms = saturating_add(now.wall_ms, kSigninLifetimeMs);
  grants_[g.device_code] = Json{{"started_ms", now.wall_ms}, {"expires_at_ms", g.expires_at_ms}};
  grant_due_[g.device_code] = GrantDue{saturating_add(now.mono_ms, to_ms(scenario_.signin_delay_s)),
                                       saturating_add(now.mono_ms, kSigninLifetimeMs)};
  return g;
}

SigninPoll PilotNetwork::poll_signin(const std::string& device_code, const Moment& now) {
  SigninPoll p;
  const auto due = grant_due_.find(device_code);
  if (!grants_.contains(device_code) || due == grant_due_.end()) {
    p.kind = SigninPoll::Kind::failed;
    p.code = "signin_expired";
    p.message = error_message(p.code);
    return p;
  }
  if (now.mono_ms >= due->second.expires) {
    grants_.erase(device_code);
    grant_due_.erase(due);
    p.kind = SigninPoll::Kind::failed;
    p.code = "signin_expired";
    p.message = error_message(p.code);
    return p;
  }
  if (now.mono_ms < due->second.approved) return p;
  grants_.erase(device_code);
  grant_due_.erase(due);
  if (!scenario_.signin_error.empty()) {
    p.kind = SigninPoll::Kind::failed;
    p.code = scenario_.signin_error;
    p.message = scenario_.signin_error_message.empty() ? error_message(p.code)
                                                       : scenario_.signin_error_message;
    return p;
  }
  p.kind = SigninPoll::Kind::approved;
  p.account_id = "pilot-account-1";
  return p;
}

void PilotNetwork::signed_out(const DeviceContext& device, const Moment& now) {
  // The account keeps the device; signing in again offers to replace it.
  if (device.device_id.empty() || !registered_.contains(device.device_id)) return;
  const Json reg = registered_[device.device_id];
  registered_.erase(device.device_id);
  known_devices_.push_back(Json{{"device_id", device.device_id},
                                {"name", text_of(reg, "name")},
                                {"last_seen_day", day_of(now.wall_ms)}});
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
    device_id =
        "dev_pilot_" +
        digest_hex("pilot-device:" + std::to_string(devices_) + ":" + request.account_id, 8);
  }
  tickets_[r.ticket] =
      Json{{"started_ms", now.wall_ms},
           {"device_id", device_id},
           {"name", request.name},
           {"replaces", request.replaces_device_id ? Json(*request.replaces_device_id) : Json()}};
  ticket_due_[r.ticket] = saturating_add(now.mono_ms, to_ms(scenario_.enroll_delay_s));
  return r;
}

EnrollPoll PilotNetwork::poll_enroll(const std::string& ticket, const Moment& now) {
  EnrollPoll p;
  const auto due = ticket_due_.find(ticket);
  if (!tickets_.contains(ticket) || due == ticket_due_.end()) {
    p.kind = EnrollPoll::Kind::failed;
    p.code = "no_answer";
    p.message = "The registration was not found on the network. Try again.";
    return p;
  }
  const Json t = tickets_[ticket];
  if (now.mono_ms < due->second) return p;
  tickets_.erase(ticket);
  ticket_due_.erase(due);
  p.kind = EnrollPoll::Kind::done;
  p.device_id = text_of(t, "device_id");
  Json kept = Json::array();
  for (const Json& c : known_devices_) {
    if (text_of(c, "device_id") != p.device_id) kept.push_back(c);
  }
  known_devices_ = std::move(kept);
  registered_[p.device_id] = Json{{"registered_ms", now.wall_ms}, {"name", text_of(t, "name")}};
  connecting_until_ = saturating_add(now.mono_ms, kConnectingMs);
  return p;
}

void PilotNetwork::cancel_enroll(const std::string& ticket) {
  tickets_.erase(ticket);
  ticket_due_.erase(ticket);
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

std::int64_t PilotNetwork::probation_end(std::int64_t registered_ms) const {
  return saturating_add(registered_ms, saturating_mul(scenario_.probation_days, 86'400'000));
}

bool PilotNetwork::on_probation(const std::string& device_id, const Moment& now) const {
  if (!registered_.contains(device_id)) return false;
  const std::int64_t since = int_of(registered_[device_id], "registered_ms");
  return now.wall_ms < probation_end(since);
}

std::string PilotNetwork::day_of(std::int64_t ms) const {
  return local_day_of(ms);
}

Result<Json> PilotNetwork::device_view(const DeviceContext& device, const Moment& now) {
  if (device.device_id.empty() || !registered_.contains(device.device_id)) {
    return fail("This computer is not registered with the account yet");
  }
  const Json reg = registered_[device.device_id];
  const LinkState ls = link(device, now);
  const Json paused_by = ls.notices["paused_by"];
  const bool probation = on_probation(device.device_id, now);
  std::string benchmark_day;
  for (auto it = benchmarks_.begin(); it != benchmarks_.end(); ++it) {
    if (benchmark_day.empty() && it.value().is_number_integer()) {
      benchmark_day = day_of(it.value().get<std::int64_t>());
    }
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
                 {"since_day", day_of(int_of(reg, "registered_ms"))},
                 {"benefits", Json{{"queue_priority", probation ? "standard" : "higher"},
                                   {"bonus_pct", probation ? 0 : 5}}},
                 {"improve", probation ? Json{"build_tenure", "keep_regular_hours"}
                                       : Json{"keep_regular_hours", "avoid_disconnects"}}}}};
  if (!text_of(reg, "name").empty()) out["name"] = reg["name"];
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
  if (week != week_) {
    week_ = week;
    week_verified_ = 0;
  }
  Json totals = Json::object();
  for (const char* key : kBalanceKeys)
    totals[key] = usd_text(balances_[key]);
  Json alerts = Json::array();
  for (const Json& a : scenario_.alerts)
    alerts.push_back(Json{{"message", a}});
  Json probation = nullptr;
  if (!device.device_id.empty() && registered_.contains(device.device_id)) {
    const std::int64_t since = int_of(registered_[device.device_id], "registered_ms");
    probation = Json{{"active", on_probation(device.device_id, now)},
                     {"escrow_days", scenario_.probation_days},
                     {"ends_on", day_of(probation_end(since))}};
  }
  return Json{{"totals", totals},
              {"this_week_verified_usd", usd_text(week_verified_)},
              {"as_of", day_of(now.wall_ms)},
              {"probation", probation},
              {"alerts", alerts}};
}

Result<Json> PilotNetwork::wallets(const DeviceContext& device) {
  if (device.account_id.empty()) return fail("Sign in to see your payout account");
  if (scenario_.wallets.is_array()) return Json{{"data", scenario_.wallets}};
  // A test account's wallet: 44 characters from the account id.
  static constexpr char kBase58[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  const std::string hex = digest_hex("pilot-wallet:" + device.account_id, 32);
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
  const std::string week = local_week_of(now.wall_ms);
  if (week != week_) {
    week_ = week;
    week_verified_ = 0;
  }
  week_verified_ = saturating_add(week_verified_, credit);
}

void PilotNetwork::submit_benchmark(const DeviceContext& device, const Json& entry,
                                    const Moment& now) {
  (void)device;
  const std::string key = std::to_string(int_of(entry, "finished_ms"));
  benchmarks_[key] = now.wall_ms;
  receipt_due_[key] = saturating_add(now.mono_ms, to_ms(scenario_.benchmark_receipt_s));
}

bool PilotNetwork::benchmark_received(const DeviceContext& device, std::int64_t finished_ms,
                                      const Moment& now) {
  (void)device;
  const std::string key = std::to_string(finished_ms);
  const auto due = receipt_due_.find(key);
  return benchmarks_.contains(key) && due != receipt_due_.end() && now.mono_ms >= due->second;
}

Json PilotNetwork::save(const Moment& now) const {
  Json balances = Json::object();
  for (const auto& [key, value] : balances_)
    balances[key] = value;
  // The time left of each step, measured on the elapsed-time clock.
  Json grants_left = Json::object();
  for (const auto& [code, due] : grant_due_) {
    grants_left[code] = Json{{"approved", left_until(due.approved, now)},
                             {"expires", left_until(due.expires, now)}};
  }
  Json tickets_left = Json::object();
  for (const auto& [ticket, due] : ticket_due_)
    tickets_left[ticket] = left_until(due, now);
  Json receipts_left = Json::object();
  for (const auto& [key, due] : receipt_due_)
    receipts_left[key] = left_until(due, now);
  return Json{
      {"signins", signins_},
      {"enrolls", enrolls_},
      {"devices", devices_},
      {"jobs", jobs_},
      {"failed_enrolls", failed_enrolls_},
      {"grants", grants_},
      {"tickets", tickets_},
      {"known_devices", known_devices_},
      {"registered", registered_},
      {"benchmarks", benchmarks_},
      {"paused_by_user", paused_by_user_},
      {"balances", balances},
      {"week", week_},
      {"week_verified", week_verified_},
      {"time_left",
       Json{{"grants", grants_left}, {"tickets", tickets_left}, {"receipts", receipts_left}}}};
}

void PilotNetwork::load(const StateRecord& saved, const Moment& now) {
  signins_ = saved.count("signins");
  enrolls_ = saved.count("enrolls");
  devices_ = saved.count("devices");
  jobs_ = saved.count("jobs");
  failed_enrolls_ = saved.count("failed_enrolls");
  // Records of records, each with its times brought into range.
  auto records_of = [&](const char* key, auto&& take) {
    Json out = Json::object();
    for (const auto& [id, record] : saved.records(key)) {
      Json kept = record.json();
      take(record, kept);
      out[id] = std::move(kept);
    }
    return out;
  };
  grants_ = records_of("grants", [](const StateRecord& r, Json& kept) {
    kept["started_ms"] = r.time("started_ms");
    kept["expires_at_ms"] = r.time("expires_at_ms");
  });
  tickets_ = records_of("tickets", [](const StateRecord& r, Json& kept) {
    kept["started_ms"] = r.time("started_ms");
    kept["device_id"] = r.text("device_id");
    kept["name"] = r.text("name");
  });
  registered_ = records_of("registered", [](const StateRecord& r, Json& kept) {
    kept["registered_ms"] = r.time("registered_ms");
    kept["name"] = r.text("name");
  });
  // Finished ms to submitted ms.
  benchmarks_ = Json::object();
  const StateRecord benchmarks = saved.record("benchmarks");
  for (auto it = benchmarks.json().begin(); it != benchmarks.json().end(); ++it) {
    benchmarks_[it.key()] = benchmarks.time(it.key());
  }
  known_devices_ = saved.value("known_devices", known_devices_);
  paused_by_user_ = saved.flag("paused_by_user", paused_by_user_);
  const StateRecord balances = saved.record("balances");
  for (const char* key : kBalanceKeys) {
    balances_[key] = balances.whole(key, std::numeric_limits<Nano>::min(),
                                    std::numeric_limits<Nano>::max(), balances_[key]);
  }
  week_ = saved.text("week");
  week_verified_ = saved.whole("week_verified", std::numeric_limits<Nano>::min(),
                               std::numeric_limits<Nano>::max(), 0);

  // The steps under way go on from the time they had left (a file of an earlier version
  // has only their wall-clock moments).
  grant_due_.clear();
  ticket_due_.clear();
  receipt_due_.clear();
  const StateRecord time_left = saved.record("time_left");
  const StateRecord grants_left = time_left.record("grants");
  const std::int64_t signin_delay = to_ms(scenario_.signin_delay_s);
  for (auto it = grants_.begin(); it != grants_.end(); ++it) {
    const StateRecord left = grants_left.record(it.key());
    const std::int64_t started = int_of(it.value(), "started_ms");
    grant_due_[it.key()] = GrantDue{
        due_after_load(saturating_add(started, signin_delay),
                       left.length_ms("approved", kStateLengthMaxMs), signin_delay, now),
        due_after_load(int_of(it.value(), "expires_at_ms"),
                       left.length_ms("expires", kStateLengthMaxMs), kSigninLifetimeMs, now)};
  }
  const StateRecord tickets_left = time_left.record("tickets");
  const std::int64_t enroll_delay = to_ms(scenario_.enroll_delay_s);
  for (auto it = tickets_.begin(); it != tickets_.end(); ++it) {
    ticket_due_[it.key()] =
        due_after_load(saturating_add(int_of(it.value(), "started_ms"), enroll_delay),
                       tickets_left.length_ms(it.key(), kStateLengthMaxMs), enroll_delay, now);
  }
  const StateRecord receipts_left = time_left.record("receipts");
  const std::int64_t receipt = to_ms(scenario_.benchmark_receipt_s);
  for (auto it = benchmarks_.begin(); it != benchmarks_.end(); ++it) {
    receipt_due_[it.key()] =
        due_after_load(saturating_add(it.value().get<std::int64_t>(), receipt),
                       receipts_left.length_ms(it.key(), kStateLengthMaxMs), receipt, now);
  }
}

}  // namespace brenvo::agent
