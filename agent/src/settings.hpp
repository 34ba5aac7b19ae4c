#pragma once
// The agent's settings record (AgentSettings): defaults, the agent's own limits and the
// check that `settings.set` applies to the whole record it is given.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/agent_socket.hpp"
#include "shared/error.hpp"
#include "shared/json.hpp"

namespace brenvo::agent {

using shared::Json;

// The agent's own limits; the page offers narrower ranges for some of them.
inline constexpr int kIdleMinutesMin = 1;
inline constexpr int kIdleMinutesMax = 120;
inline constexpr double kTempCapMin = 40;
inline constexpr double kTempCapMax = 90;
inline constexpr int kPowerPctMin = 10;
inline constexpr int kPowerPctMax = 100;
inline constexpr double kDailyCapMax = 24;
inline constexpr std::size_t kScheduleWindowsMax = 64;
inline constexpr int kMinutesPerDay = 1440;
// The longest record written out, members the agent does not know included: a settings.set
// request that carries it back (with its id, method and token) fits the request line.
inline constexpr std::size_t kMaxSettingsBytes = shared::kMaxAgentRequestLine - 1024;

// The record a new agent starts with: the one place of the settings' defaults.
Json default_settings();

// The members that decide when and how hard the computer works, as values: each from the
// record when it is of its type there, else its default.
struct WorkSettings {
  std::string mode;
  double idle_minutes = 0;
  double temp_cap_c = 0;
  std::int64_t power_pct = 0;
  bool never_on_battery = false;
  bool pause_in_fullscreen = false;
  Json schedule;
  std::optional<double> daily_cap_hours;  // none: no limit
};
WorkSettings work_settings_of(const Json& settings);

// The record that `settings.set` stores for `given`, or an error that names the first
// invalid member. Members the agent does not know are kept as given; known members that
// are missing keep their stored value. A record longer than kMaxSettingsBytes is refused.
// `paused_until_ms` and `benchmark_now` belong to `pause`/`resume` and `benchmark.now`: they are
// checked for their type but the stored values stay, so that a form saved from an older snapshot
// never undoes a pause.
shared::Result<Json> merge_settings(const Json& stored, const Json& given);

// A stored record brought back into shape after reading it from disk: every known member
// that is missing or invalid gets its default, unknown members stay unless they are deeper
// than the agent keeps (kMaxKeptDepth) or, from the longest on, make the record longer than
// kMaxSettingsBytes. The names of the members that were there but invalid or left out are
// added to `replaced`.
Json repair_settings(const Json& stored, std::vector<std::string>* replaced = nullptr);

// The minutes a day that the settings leave for work: the whole day when always on; when
// scheduled, the minutes of the week inside at least one window (time in two windows counts
// once) over 7 days; 14 hours when only idle; never above the cap.
std::int64_t work_minutes_per_day(const Json& settings);

}  // namespace brenvo::agent
