#pragma once
// The optional simulation.json in the data folder: the delays and paths the built-in pilot
// network takes. Every member is optional; agent/README.md lists them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "money.hpp"
#include "shared/error.hpp"
#include "shared/json.hpp"

namespace brenvo::agent {

struct Scenario {
  double signin_delay_s = 4;
  std::string signin_error;  // empty: the sign-in is approved
  std::string signin_error_message;
  double enroll_delay_s = 3;
  std::string enroll_blocked;
  std::string enroll_blocked_message;
  std::string enroll_error;
  std::string enroll_error_message;
  std::optional<std::int64_t> enroll_fail_times;  // nullopt: every attempt
  shared::Json replace_candidates = shared::Json::array();

  bool offline = false;
  std::optional<double> offline_for_s;
  double reconnect_in_s = 15;
  std::string last_error = "connection refused (os error 111)";
  bool update_required = false;
  bool revoked = false;
  bool auth_failed = false;
  std::string paused_by;  // "user", "morvant" or empty
  bool recovery_in_progress = false;
  bool reverify_required = false;
  std::string recovery_code;  // empty: any non-blank code is taken
  std::optional<double> clock_offset_s;

  double job_seconds = 40;
  double benchmark_seconds = 30;
  double benchmark_receipt_s = 3;

  // Overrides of what the machine reports.
  std::optional<std::int64_t> user_idle_s;
  bool fullscreen = false;
  std::optional<bool> on_battery;
  std::optional<int> battery_pct;
  std::optional<double> temperature_c;

  std::string key_storage = "software";
  std::string trust_ceiling = "capped";

  Nano job_reward = 12'500'000;  // 0.0125 USD for each verified job
  double multiplier = 1;
  std::string multiplier_end;
  std::int64_t probation_days = 21;
  shared::Json balances = shared::Json::object();  // starting EarningsTotals, UsdAmount texts
  shared::Json wallets;                            // null: one pilot test wallet
  shared::Json alerts = shared::Json::array();

  // How often the agent saves while work is counted and looks after its token and socket
  // files; short values let a test see these happen.
  double checkpoint_every_s = 30;
  double self_check_every_s = 2;
};

// The scenario a document describes, or an error naming the first bad member.
shared::Result<Scenario> parse_scenario(const shared::Json& doc);

// The longest scenario file that is read.
inline constexpr std::size_t kMaxScenarioFileBytes = std::size_t{1024} * 1024;

// Reads the file when it exists. A missing file gives the defaults; a broken one gives an
// error and the caller carries on with the defaults.
shared::Result<Scenario> load_scenario(const std::string& path);

}  // namespace brenvo::agent
