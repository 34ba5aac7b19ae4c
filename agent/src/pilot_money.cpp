// PilotNetwork: the money: the estimate, the balances and the weeks' totals, the wallets,
// and the jobs that credit them.
#include "pilot_network.hpp"

#include <cmath>

#include "pilot_network_parts.hpp"
#include "shared/hex.hpp"

namespace brenvo::agent {

using namespace pilot_parts;

Result<Json> PilotNetwork::estimate(const DeviceContext& device, const EstimateInput& input) {
  if (device.account_id.empty()) return fail("Sign in to see an estimate");
  // Any graphics memory counts as a GPU: the rates triple and the assumed draw is 220 W instead of
  // 65 W.
  const bool gpu = input.hardware.vram_mb > 0;
  const Nano rate_low = gpu ? 3 * kCpuRateLow : kCpuRateLow;
  const Nano rate_high = gpu ? 3 * kCpuRateHigh : kCpuRateHigh;
  const std::int64_t watts = gpu ? 220 : 65;
  const std::int64_t pct = input.power_pct;
  // Working minutes in 30 days: minutes a day × 30 × utilisation, scaled by the power share.
  const std::int64_t work = input.minutes_per_day * 30 * kUtilizationPermille * pct;  // ×1000×100
  const Nano gross_low = scale(rate_low, work, 60LL * 1000 * 100);
  const Nano gross_high = scale(rate_high, work, 60LL * 1000 * 100);
  // The extra 1000 in the divisor turns watts into kilowatts. In the example, 21 h × 0.065 kW at
  // 0.15 USD per kWh is about 0.20 USD.
  const Nano electricity = scale(kElectricityPerKwh, work * watts, 60LL * 1000 * 100 * 1000);
  // The multiplier is held in thousandths (1.5 → 1500). The "base" figures use 1000, that is no
  // multiplier. Electricity is subtracted after the multiplier, so it is never multiplied.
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
  // The total of the current local week is found by its name; a week with no credit reports zero.
  const std::string week = local_week_of(now.wall_ms);
  Nano week_verified = 0;
  for (const auto& [w, verified] : weeks_) {
    if (w == week) week_verified = verified;
  }
  Json totals = Json::object();
  // Each listed balance key is reported, reading from balances_ by key.
  for (const char* key : kBalanceKeys)
    totals[key] = usd_text(balances_[key]);
  Json alerts = Json::array();
  for (const Json& a : scenario_.alerts)
    alerts.push_back(Json{{"message", a}});
  Json probation = nullptr;
  // Probation details appear only for a registered device; otherwise the field is null.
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
  // Wallets given by the scenario are returned as they stand; otherwise an address is derived from
  // the account id, the same for the same account.
  if (scenario_.wallets.is_array()) return Json{{"data", scenario_.wallets}};
  // A test account's wallet: 44 characters from the account id.
  static constexpr char kBase58[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  const std::string hex = shared::sha256_hex("pilot-wallet:" + device.account_id, 32);
  std::string address;
  // Characters are drawn from successive byte pairs of the digest text, wrapping round it when it
  // runs out. Adding i makes a repeated byte give a different character.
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
  // The model rotates with the job count: job 0 gets the first model, job 1 the second, job 2 the
  // third and job 3 the first again.
  job.model_id = kModels[static_cast<std::size_t>(jobs_ % 3)];
  job.backend = "simulated-cpu";
  job.seconds = static_cast<std::int64_t>(std::llround(scenario_.job_seconds));
  jobs_ = saturating_add(jobs_, 1);
  return job;
}

void PilotNetwork::job_finished(const DeviceContext& device, const JobOffer& job, bool completed,
                                const Moment& now) {
  (void)job;
  // Only completed jobs pay. The credit is job_reward × multiplier thousandths / 1000, and it goes
  // to escrow while the device is on probation, otherwise to pending.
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

}  // namespace brenvo::agent
