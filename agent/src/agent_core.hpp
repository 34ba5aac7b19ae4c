#pragma once
// The agent's state and its 22 methods, apart from sockets and files: a request is a method
// name, its params and the current moment; the answer is a JSON result or an ErrorText.
// Not thread-safe: the server calls it from one thread only. It coordinates plain values that
// it alone changes (the consent, the sign-in, the worked days, the job, the benchmark run, the
// pause's deadline) with the network, which they never call. Its members are defined in files
// named for their concerns: agent_core.cpp (the course of a request and a tick), agent_state
// (save and load), agent_settings (the settings and the pause), agent_consent, agent_signin
// (with the registration), agent_work (the step of the work), agent_job, agent_benchmark (with
// the performance history), agent_status, and agent_methods (the method table, and the
// methods that relay the network's own records).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "benchmark_run.hpp"
#include "consent.hpp"
#include "deadline.hpp"
#include "machine.hpp"
#include "network.hpp"
#include "run_decision.hpp"
#include "running_job.hpp"
#include "scenario.hpp"
#include "signin.hpp"
#include "worked_days.hpp"

namespace brenvo::agent {

struct BuildFacts {
  std::string version;
  bool dev_build = true;
};

struct MachineReadings {
  std::optional<PowerReading> power;
  std::optional<double> temperature_c;
};

using ReadMachine = std::function<MachineReadings()>;

class AgentCore {
 public:
  AgentCore(std::unique_ptr<Network> network, Scenario scenario, Hardware hardware,
            BuildFacts build, ReadMachine read_machine);

  // The state a previous run saved, read back at `now`; members that are missing take
  // defaults. The paths of members that are there but cannot be taken as they stand (of
  // another type, a number outside its range: "device.id", "counters.jobs_completed") are
  // returned; they take defaults or the nearest value in range.
  std::vector<std::string> load(const Json& saved, const Moment& now);
  // The state as of the last moment the core was given.
  Json save() const;

  // Grows with every change of the saved state that should reach the disk before the next
  // checkpoint: all of them but the running totals of work time, job time and benchmark
  // progress, and the times left, which the checkpoints keep. A request that only reads compares
  // it, not the whole state.
  std::uint64_t revision() const { return revision_; }

  // Moves the simulated work, the sign-in and the registration on to `now`.
  void tick(const Moment& now);

  Result<Json> handle(std::string_view method, const Json& params, const Moment& now);

  // handle("status", …) with the result as written JSON text. The text is kept and given
  // out again for as long as nothing it shows can have changed: no change of the state or
  // of the network since it was written, and the time before the first moment at which
  // the time alone changes one of its members.
  Result<std::string_view> status_text(const Json& params, const Moment& now);

  static const std::vector<std::string_view>& method_names();
  // Whether `method` only reads (an unknown one does not): see the method table.
  static bool only_reads(std::string_view method);

 private:
  using Method = Result<Json> (AgentCore::*)(const Json& params, const Moment& now);
  enum class Effect { reads, changes };  // whether the method may change the state
  struct MethodEntry {
    std::string_view name;
    Method handler;
    Effect effect;
  };
  static const std::vector<MethodEntry>& methods();

  Result<Json> m_status(const Json& params, const Moment& now);
  // The status result; `same_until` gets the first moment at which the time alone may
  // change it.
  Json status_json(const Moment& now, std::int64_t& same_until);
  Result<Json> m_settings_get(const Json& params, const Moment& now);
  Result<Json> m_settings_set(const Json& params, const Moment& now);
  Result<Json> m_pause(const Json& params, const Moment& now);
  Result<Json> m_resume(const Json& params, const Moment& now);
  Result<Json> m_signin_start(const Json& params, const Moment& now);
  Result<Json> m_signin_status(const Json& params, const Moment& now);
  Result<Json> m_signin_reset(const Json& params, const Moment& now);
  Result<Json> m_signout(const Json& params, const Moment& now);
  Result<Json> m_consent_get(const Json& params, const Moment& now);
  Result<Json> m_consent_set(const Json& params, const Moment& now);
  Result<Json> m_enroll(const Json& params, const Moment& now);
  Result<Json> m_enroll_cancel(const Json& params, const Moment& now);
  Result<Json> m_device(const Json& params, const Moment& now);
  Result<Json> m_device_control(const Json& params, const Moment& now);
  Result<Json> m_reconnect(const Json& params, const Moment& now);
  Result<Json> m_identity_repair(const Json& params, const Moment& now);
  Result<Json> m_recovery_prove(const Json& params, const Moment& now);
  Result<Json> m_benchmark_now(const Json& params, const Moment& now);
  Result<Json> m_estimate(const Json& params, const Moment& now);
  Result<Json> m_earnings(const Json& params, const Moment& now);
  Result<Json> m_wallets(const Json& params, const Moment& now);

  bool signed_in() const { return !account_id_.empty(); }
  bool registered() const { return !device_id_.empty(); }
  bool benchmark_running() const { return benchmark_ && benchmark_->running(); }
  // Whether the local pause runs at `now`: until its end on the elapsed-time clock.
  bool paused(const Moment& now) const { return pause_ && pause_->left_ms(now) > 0; }
  // The settings as they are answered and saved: `paused_until_ms` is the running pause's
  // end as the wall clock reads, else null.
  Json settings_record(const Moment& now) const;
  DeviceContext context(const Moment& now) const;
  RunDecision decision(const Moment& now);
  MachineReadings readings(const Moment& now);
  std::string connection(const LinkState& link) const;
  // Ends what the sign-in or the registration was doing in `to`; a registration that runs
  // is cancelled with the network.
  void end_signin(SigninState to = SigninState::idle, std::string code = {},
                  std::string message = {});
  void forget_signin(const Moment& now);
  void advance_signin(const Moment& now);
  void advance_enroll(const Moment& now);
  void advance_work(const Moment& now);
  // A step of the running benchmark that may go on (`may_run`) or is stopped: whether it
  // counted the step as work time.
  bool step_benchmark(bool may_run, std::int64_t elapsed, bool suspended, const Moment& now);
  void start_benchmark(const Moment& now);
  void finish_benchmark(const Moment& now);
  // Whether the network has taken in the benchmark that was sent.
  void check_benchmark_receipt(const DeviceContext& dev, const Moment& now);
  // A step of the running job that may go on (`may_run`) or is stopped; its time counts as
  // work time unless the step was `counted` already.
  void step_job(bool may_run, bool counted, std::int64_t elapsed, bool suspended,
                const Moment& now);
  void start_job(const DeviceContext& dev, const Moment& now);
  void stop_job(bool completed, const Moment& now);
  // Keeps the shown wall-clock moments of what runs on the elapsed-time clock in step with
  // a wall clock that was set.
  void follow_wall_clock(const Moment& now);

  void changed() {
    ++revision_;
    ++shown_;
  }
  // A change that the status answer shows but that the checkpoints save (work time,
  // benchmark progress).
  void shown_changed() { ++shown_; }

  std::uint64_t revision_ = 0;
  // Grows with every change of what the status answer shows: all of `revision_`'s, every
  // method but status (any of them may change the state or the network), and the steps
  // of work time and benchmark progress that the status shows.
  std::uint64_t shown_ = 0;
  // The kept status text, of the state at `shown_` == status_shown_ and valid from
  // status_from_ms_ until before status_until_ms_.
  std::string status_text_;
  std::uint64_t status_shown_ = 0;
  std::int64_t status_from_ms_ = 0;
  std::int64_t status_until_ms_ = 0;
  // advance_work at this elapsed-clock moment on the state at this `shown_` changed nothing:
  // doing it again would change nothing either.
  std::int64_t settled_ms_ = -1;
  std::uint64_t settled_shown_ = 0;
  // The local day was last checked for this second.
  std::int64_t day_checked_s_ = -1;
  std::unique_ptr<Network> network_;
  Scenario scenario_;
  Hardware hardware_;
  BuildFacts build_;
  ReadMachine read_machine_;
  MachineReadings cached_readings_;
  std::int64_t readings_ms_ = -1;  // when they were read, on the elapsed clock
  // The elapsed-clock moment of the last step of the work.
  std::optional<std::int64_t> last_tick_;
  // The last moment the core was given, and the wall clock's offset from the elapsed-time
  // clock when the shown moments were last put in step with it.
  Moment last_;
  std::optional<std::int64_t> wall_offset_;

  // Saved state.
  Json settings_;  // without `paused_until_ms`, which the pause gives
  Consent consent_;
  std::string account_id_;
  std::string device_id_;
  std::string device_name_;
  Signin signin_;
  std::int64_t jobs_completed_ = 0;
  std::int64_t jobs_abandoned_ = 0;
  WorkedDays worked_;
  // The local pause's end, while it runs: the one place of it.
  std::optional<Deadline> pause_;
  std::optional<RunningJob> job_;
  std::optional<BenchmarkRun> benchmark_;
  Json performance_ = Json::array();
  std::string backend_;
  bool sandbox_used_ = false;
};

}  // namespace brenvo::agent
