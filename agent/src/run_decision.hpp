#pragma once
// Whether the agent would start work now: a pure function of the settings, the clock and
// what the machine reports, so that every rule is tested without a machine.
#include <cstdint>
#include <optional>
#include <string>

#include "settings.hpp"
#include "shared/json.hpp"

namespace brenvo::agent {

using shared::Json;

struct LocalTime {
  int weekday = 0;  // 0 = Monday ... 6 = Sunday
  int minute = 0;   // minutes after local midnight, 0 to 1439
};

struct PowerReading {
  bool on_battery = false;
  std::optional<int> battery_pct;  // charge of the battery, when one reports it
};

struct DecisionInput {
  bool paused = false;  // a local pause runs
  LocalTime local;
  std::int64_t worked_today_s = 0;
  std::optional<PowerReading> power;        // nullopt: the machine reports no power supply
  std::optional<double> temperature_c;      // the hottest sensor, when there is one
  std::optional<std::int64_t> user_idle_s;  // nullopt: not known, counts as away
  bool fullscreen = false;
};

struct RunDecision {
  std::string state;   // "run" or "pause"
  std::string reason;  // empty when running
  friend bool operator==(const RunDecision&, const RunDecision&) = default;
};

// On battery below this charge, work waits even when working on battery is allowed.
inline constexpr int kBatteryLowPct = 30;

// Inside one of the windows: a window belongs to the days in its mask and, when its end
// lies before its start, runs past midnight into the next day. A window whose start
// equals its end is empty.
bool in_schedule(const Json& schedule, LocalTime at);

// The checks in order: the local pause, the temperature limit, battery, the daily cap,
// the schedule (mode "scheduled"), the user's presence (mode "idle_only"), full screen.
RunDecision decide(const WorkSettings& settings, const DecisionInput& in);

// The record as the status answer carries it: {"state":…} plus "reason" when pausing.
Json decision_json(const RunDecision& d);

}  // namespace brenvo::agent
