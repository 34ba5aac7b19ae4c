#pragma once
// A built-in simulation of the pilot network (test money), deterministic for a given
// scenario and sequence of calls. It says plainly that it is the pilot: `environment`
// "pilot", `pilot` true, and addresses under the reserved ".example" domain.
#include <map>

#include "network.hpp"
#include "scenario.hpp"

namespace brenvo::agent {

class PilotNetwork final : public Network {
 public:
  // `started_ms` is when the agent started, for the scenario's offline period.
  PilotNetwork(Scenario scenario, std::int64_t started_ms);

  std::string environment() const override { return "pilot"; }
  bool pilot() const override { return true; }
  Json links() const override;
  std::string sandbox() const override { return "pilot-simulation"; }
  std::string key_storage() const override { return scenario_.key_storage; }
  std::string trust_ceiling() const override { return scenario_.trust_ceiling; }

  DeviceCodeGrant start_signin(std::int64_t now) override;
  SigninPoll poll_signin(const std::string& device_code, std::int64_t now) override;
  void signed_out(const DeviceContext& device, std::int64_t now) override;

  ConsentDocument consent_document() const override;

  EnrollReply start_enroll(const EnrollRequest& request, std::int64_t now) override;
  EnrollPoll poll_enroll(const std::string& ticket, std::int64_t now) override;
  void cancel_enroll(const std::string& ticket) override;

  LinkState link(const DeviceContext& device, std::int64_t now) override;
  void reconnect(std::int64_t now) override;

  Result<Json> device_view(const DeviceContext& device, std::int64_t now) override;
  Result<void> device_control(const DeviceContext& device, const std::string& action,
                              std::int64_t now) override;
  Result<std::string> prove_recovery(const DeviceContext& device, const std::string& code) override;
  Result<std::string> repair_identity(const DeviceContext& device) override;

  Result<Json> estimate(const DeviceContext& device, const EstimateInput& input) override;
  Result<Json> earnings(const DeviceContext& device, std::int64_t now) override;
  Result<Json> wallets(const DeviceContext& device) override;

  JobOffer offer_job(const DeviceContext& device, std::int64_t now) override;
  void job_finished(const DeviceContext& device, const JobOffer& job, bool completed,
                    std::int64_t now) override;
  void submit_benchmark(const DeviceContext& device, const Json& entry, std::int64_t now) override;
  bool benchmark_received(const DeviceContext& device, std::int64_t finished_ms,
                          std::int64_t now) override;

  Json save() const override;
  void load(const StateRecord& saved) override;

  // The rates of the estimate, per working hour.
  static constexpr Nano kCpuRateLow = 20'000'000;   // 0.02 USD
  static constexpr Nano kCpuRateHigh = 55'000'000;  // 0.055 USD
  static constexpr std::int64_t kUtilizationPermille = 350;
  static constexpr Nano kElectricityPerKwh = 150'000'000;  // 0.15 USD

 private:
  bool offline_now(std::int64_t now) const;
  bool on_probation(const std::string& device_id, std::int64_t now) const;
  std::int64_t probation_end(std::int64_t registered_ms) const;
  std::string day_of(std::int64_t ms) const;

  Scenario scenario_;
  std::int64_t started_ms_;

  // What the simulated account and service remember.
  std::int64_t signins_ = 0;
  std::int64_t enrolls_ = 0;
  std::int64_t devices_ = 0;
  std::int64_t jobs_ = 0;
  std::int64_t failed_enrolls_ = 0;
  Json grants_ = Json::object();      // device code -> {started_ms, expires_at_ms}
  Json tickets_ = Json::object();     // ticket -> {started_ms, device_id}
  Json known_devices_;                // the account's other devices: replace candidates
  Json registered_ = Json::object();  // device id -> {registered_ms, name}
  Json benchmarks_ = Json::object();  // finished ms -> submitted ms
  bool paused_by_user_ = false;
  std::map<std::string, Nano> balances_;
  std::string week_;
  Nano week_verified_ = 0;
  std::int64_t next_attempt_ms_ = 0;
  std::int64_t connecting_until_ms_ = 0;
};

}  // namespace brenvo::agent
