#pragma once
// A built-in simulation of the pilot network (test money), deterministic for a given
// scenario and sequence of calls but for the sign-in codes, which it draws at random. It says
// plainly that it is the pilot: `environment` "pilot", `pilot` true, and addresses under the
// reserved ".example" domain.
#include <map>
#include <utility>
#include <vector>

#include "network.hpp"
#include "scenario.hpp"

namespace brenvo::agent {

class PilotNetwork final : public Network {
 public:
  // `started` is when the agent started, for the scenario's offline period.
  PilotNetwork(Scenario scenario, const Moment& started);

  std::string environment() const override { return "pilot"; }
  bool pilot() const override { return true; }
  Json links() const override;
  std::string sandbox() const override { return "pilot-simulation"; }
  std::string key_storage() const override { return scenario_.key_storage; }
  std::string trust_ceiling() const override { return scenario_.trust_ceiling; }

  DeviceCodeGrant start_signin(const Moment& now) override;
  SigninPoll poll_signin(const std::string& device_code, const Moment& now) override;
  void cancel_signin(const std::string& device_code) override;
  void signed_out(const DeviceContext& device, const Moment& now) override;

  ConsentDocument consent_document() const override;

  EnrollReply start_enroll(const EnrollRequest& request, const Moment& now) override;
  EnrollPoll poll_enroll(const std::string& ticket, const Moment& now) override;
  void cancel_enroll(const std::string& ticket) override;

  LinkState link(const DeviceContext& device, const Moment& now) override;
  void reconnect(const Moment& now) override;

  Result<Json> device_view(const DeviceContext& device, const Moment& now) override;
  Result<void> device_control(const DeviceContext& device, const std::string& action,
                              const Moment& now) override;
  Result<std::string> prove_recovery(const DeviceContext& device, const std::string& code) override;
  Result<std::string> repair_identity(const DeviceContext& device) override;

  Result<Json> estimate(const DeviceContext& device, const EstimateInput& input) override;
  Result<Json> earnings(const DeviceContext& device, const Moment& now) override;
  Result<Json> wallets(const DeviceContext& device) override;

  JobOffer offer_job(const DeviceContext& device, const Moment& now) override;
  void job_finished(const DeviceContext& device, const JobOffer& job, bool completed,
                    const Moment& now) override;
  void submit_benchmark(const DeviceContext& device, const Json& entry, const Moment& now) override;
  bool benchmark_received(const DeviceContext& device, std::int64_t finished_ms,
                          const Moment& now) override;

  void follow_wall_clock(const Moment& now) override;
  Json save(const Moment& now) const override;
  void load(const StateRecord& saved, const Moment& now) override;

  // The rates of the estimate, per working hour.
  static constexpr Nano kCpuRateLow = 20'000'000;   // 0.02 USD
  static constexpr Nano kCpuRateHigh = 55'000'000;  // 0.055 USD
  static constexpr std::int64_t kUtilizationPermille = 350;
  // The benchmarks' receipts kept: as many as the agent keeps of its performance history.
  static constexpr std::size_t kReceiptsKept = 20;
  static constexpr Nano kElectricityPerKwh = 150'000'000;  // 0.15 USD

 private:
  bool offline_now(const Moment& now) const;
  bool on_probation(const std::string& device_id, const Moment& now) const;
  std::int64_t probation_ms() const;
  std::string day_of(std::int64_t ms) const;
  // Drops the oldest receipts beyond kReceiptsKept.
  void keep_latest_receipts();

  Scenario scenario_;
  Moment started_;

  // What the simulated account and service remember.
  std::int64_t signins_ = 0;
  std::int64_t enrolls_ = 0;
  std::int64_t devices_ = 0;
  std::int64_t jobs_ = 0;
  std::int64_t failed_enrolls_ = 0;
  // The steps under way, each with its moments on the elapsed-time clock (`*_at`, `*_due`)
  // and the wall-clock moments it is saved with, which follow a clock that is set while the
  // step is under way, as the agent's own do.
  struct Grant {
    std::int64_t started_ms = 0;
    std::int64_t expires_at_ms = 0;
    std::int64_t started_at = 0;
    std::int64_t approved_due = 0;
    std::int64_t expires_due = 0;
  };
  struct Ticket {
    std::int64_t started_ms = 0;
    std::string device_id;
    std::string name;
    std::string account_id;
    std::optional<std::string> replaces;
    std::int64_t started_at = 0;
    std::int64_t done_due = 0;
  };
  struct Receipt {
    std::int64_t submitted_ms = 0;
    std::int64_t submitted_at = 0;
    std::int64_t due = 0;
  };
  // A device registered with an account; its probation is the elapsed time since
  // `registered_at`.
  struct Device {
    std::int64_t registered_ms = 0;
    std::string name;
    std::string account_id;  // empty in a state of the earlier format: any account's
    std::int64_t registered_at = 0;
  };
  std::map<std::string, Grant> grants_;       // device code -> its grant
  std::map<std::string, Ticket> tickets_;     // ticket -> its registration
  Json known_devices_;                        // the account's other devices: replace candidates
  std::map<std::string, Device> registered_;  // device id -> the device
  // finished ms as text -> the benchmark's receipt, the latest kReceiptsKept
  std::map<std::string, Receipt> receipts_;
  bool paused_by_user_ = false;
  std::map<std::string, Nano> balances_;
  // The verified total of each local week credited lately, the latest first, so that a
  // week found again (a clock set and put right) has its total.
  std::vector<std::pair<std::string, Nano>> weeks_;
  // Elapsed-clock moments of the link.
  std::optional<std::int64_t> next_attempt_;
  std::optional<std::int64_t> connecting_until_;
};

}  // namespace brenvo::agent
