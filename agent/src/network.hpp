#pragma once
// The agent's road to the network. The real network lies outside this program; this build
// ships a simulation of the pilot network behind the same interface (pilot_network.hpp).
// Every call is answered at once: the agent drives time-dependent steps (sign-in approval,
// registration) by polling with the current moment; the network measures its own
// durations on the elapsed-time clock of that moment.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "machine.hpp"
#include "moment.hpp"
#include "money.hpp"
#include "shared/error.hpp"
#include "shared/json.hpp"
#include "state_reader.hpp"

namespace brenvo::agent {

using shared::Json;
using shared::Result;

struct DeviceCodeGrant {
  std::string device_code;  // the agent's handle; never shown
  std::string user_code;
  std::string verification_uri;
  std::string verification_uri_complete;
  std::int64_t expires_at_ms = 0;  // the wall-clock moment shown
  std::int64_t expires_in_ms = 0;  // the time it is valid from now
};

struct SigninPoll {
  enum class Kind { pending, approved, failed };
  Kind kind = Kind::pending;
  std::int64_t expires_in_ms = 0;  // pending: the time the grant is still valid
  std::string account_id;          // approved
  // approved: this computer's registration with the account, which it kept after a sign-out
  // (empty when there is none)
  std::string device_id;
  std::string device_name;
  std::string code;     // failed
  std::string message;  // failed
};

struct ConsentDocument {
  std::string text;
  std::string version;
  std::string refused_message;
};

struct EnrollRequest {
  std::string account_id;
  std::optional<std::string> replaces_device_id;
  bool candidates_seen = false;  // the user saw the replace candidates and chose
  std::string name;
  Hardware hardware;
  std::string consent_sha256;
};

struct EnrollReply {
  enum class Kind { accepted, choose_replace, blocked, failed };
  Kind kind = Kind::accepted;
  std::string ticket;  // accepted: poll it
  Json candidates = Json::array();
  std::string code;
  std::string message;
};

struct EnrollPoll {
  enum class Kind { running, done, failed };
  Kind kind = Kind::running;
  std::string device_id;
  std::string code;
  std::string message;
};

// The device as the agent knows it, for the calls that concern it.
struct DeviceContext {
  std::string account_id;
  std::string device_id;  // empty: not registered
  bool working = false;
  bool paused_locally = false;
};

struct LinkState {
  // "connected", "connecting", "offline", "update_required", "revoked", "auth_failed"
  std::string connection = "connected";
  std::optional<std::int64_t> reconnect_in_s;
  std::string last_error;
  std::optional<double> clock_offset_s;
  Json notices = Json::object();  // AccountNotices
  bool may_work = true;           // false while the account pauses the device
  // The link reads the same at every moment before this one (on the wall clock as it reads
  // now), unless a call to the network changes it: what an answer built from it may be
  // kept for.
  std::int64_t same_until_ms = std::numeric_limits<std::int64_t>::max();
};

struct JobOffer {
  std::string model_id;
  std::string backend;
  std::int64_t seconds = 0;
};

struct EstimateInput {
  Hardware hardware;
  std::int64_t minutes_per_day = 0;  // the time the settings leave for work
  std::int64_t power_pct = 100;
};

class Network {
 public:
  virtual ~Network() = default;

  virtual std::string environment() const = 0;
  virtual bool pilot() const = 0;
  // Link kind to address, for every kind but "signin".
  virtual Json links() const = 0;
  virtual std::string sandbox() const = 0;
  virtual std::string key_storage() const = 0;
  virtual std::string trust_ceiling() const = 0;

  virtual DeviceCodeGrant start_signin(const Moment& now) = 0;
  virtual SigninPoll poll_signin(const std::string& device_code, const Moment& now) = 0;
  // The sign-in waiting on `device_code` is given up.
  virtual void cancel_signin(const std::string& device_code) = 0;
  // The account keeps the device's registration for the next sign-in to it.
  virtual void signed_out(const DeviceContext& device, const Moment& now) = 0;

  virtual ConsentDocument consent_document() const = 0;

  virtual EnrollReply start_enroll(const EnrollRequest& request, const Moment& now) = 0;
  virtual EnrollPoll poll_enroll(const std::string& ticket, const Moment& now) = 0;
  virtual void cancel_enroll(const std::string& ticket) = 0;

  virtual LinkState link(const DeviceContext& device, const Moment& now) = 0;
  virtual void reconnect(const Moment& now) = 0;

  virtual Result<Json> device_view(const DeviceContext& device, const Moment& now) = 0;
  // "pause", "resume" or "self_revoke"; the confirmation is the agent's to check.
  virtual Result<void> device_control(const DeviceContext& device, const std::string& action,
                                      const Moment& now) = 0;
  virtual Result<std::string> prove_recovery(const DeviceContext& device,
                                             const std::string& code) = 0;
  virtual Result<std::string> repair_identity(const DeviceContext& device) = 0;

  virtual Result<Json> estimate(const DeviceContext& device, const EstimateInput& input) = 0;
  virtual Result<Json> earnings(const DeviceContext& device, const Moment& now) = 0;
  virtual Result<Json> wallets(const DeviceContext& device) = 0;

  virtual JobOffer offer_job(const DeviceContext& device, const Moment& now) = 0;
  virtual void job_finished(const DeviceContext& device, const JobOffer& job, bool completed,
                            const Moment& now) = 0;
  // The benchmark's result; whether the network has confirmed it.
  virtual void submit_benchmark(const DeviceContext& device, const Json& entry,
                                const Moment& now) = 0;
  virtual bool benchmark_received(const DeviceContext& device, std::int64_t finished_ms,
                                  const Moment& now) = 0;

  // The wall clock was set: the wall-clock moments of the steps under way move with it, as
  // the agent's own do, so that the state saves the time each had left on both clocks.
  virtual void follow_wall_clock(const Moment& now) = 0;

  // The network's own state that must survive a restart, as of `now`, and its return;
  // what cannot be taken as it stands is noted through the record.
  virtual Json save(const Moment& now) const = 0;
  virtual void load(const StateRecord& saved, const Moment& now) = 0;
};

}  // namespace brenvo::agent
