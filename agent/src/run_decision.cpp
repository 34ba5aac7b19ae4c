/*
 * Decides whether work may run now, from the settings, the local clock and the machine's readings.
 * decide tries the pause rules in a fixed order and returns the first that holds, with its reason.
 * in_schedule reads weekly windows from JSON defensively: a missing or bad field counts as 0, so a
 * malformed window is usually empty. decision_json turns the decision into the record the status
 * answer carries.
 */
#include "run_decision.hpp"

#include <cmath>

namespace brenvo::agent {
namespace {

// A missing, non-number or non-finite field gives nullopt, which clamped_int turns into 0.
std::optional<double> finite_number(const Json& obj, const char* key) {
  if (!obj.is_object() || !obj.contains(key) || !obj[key].is_number()) return std::nullopt;
  const double v = obj[key].get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

RunDecision pause(const char* reason) {
  return RunDecision{"pause", reason};
}

// Whole minutes or masks from a stored number; far-off values are clamped before the cast.
int clamped_int(std::optional<double> v) {
  if (!v) return 0;
  if (*v > 1e6) return 1'000'000;
  if (*v < -1e6) return -1'000'000;
  return static_cast<int>(*v);
}

}  // namespace

bool in_schedule(const Json& schedule, LocalTime at) {
  if (!schedule.is_array()) return false;
  // Monday (0) gives 6, Sunday.
  const int yesterday = (at.weekday + 6) % 7;
  for (const Json& w : schedule) {
    const auto days_v = finite_number(w, "days");
    const auto start_v = finite_number(w, "start_min");
    const auto end_v = finite_number(w, "end_min");
    // Bit n of the mask is weekday n, with Monday as bit 0. Only the seven day bits are kept.
    const int days = clamped_int(days_v) & 0x7F;
    const int start = clamped_int(start_v);
    const int end = clamped_int(end_v);
    // A window with both minutes missing becomes 0 to 0 and is skipped.
    if (start == end) continue;
    const bool today = (days >> at.weekday) & 1;
    if (start < end) {
      if (today && at.minute >= start && at.minute < end) return true;
    } else {
      // Past midnight: the evening part belongs to today, the morning part to yesterday.
      if (today && at.minute >= start) return true;
      // For example, a window from 1320 (22:00) to 360 (06:00) with only Friday's bit set matches
      // Saturday at minute 180 through the yesterday test.
      if (((days >> yesterday) & 1) && at.minute < end) return true;
    }
  }
  return false;
}

RunDecision decide(const WorkSettings& settings, const DecisionInput& in) {
  if (in.paused) return pause("paused_by_user");
  if (in.temperature_c && *in.temperature_c >= settings.temp_cap_c) return pause("thermal");
  if (in.power && in.power->on_battery) {
    if (settings.never_on_battery) return pause("on_battery");
    if (in.power->battery_pct && *in.power->battery_pct < kBatteryLowPct) {
      return pause("battery_low");
    }
  }
  // A daily cap that is unset or 0 never pauses.
  if (settings.daily_cap_hours && *settings.daily_cap_hours > 0 &&
      static_cast<double>(in.worked_today_s) >= *settings.daily_cap_hours * 3600.0) {
    return pause("daily_cap_reached");
  }
  if (settings.mode == "scheduled" && !in_schedule(settings.schedule, in.local)) {
    return pause("outside_schedule");
  }
  // An unknown idle time does not pause, since it counts as the user being away.
  if (settings.mode == "idle_only" && in.user_idle_s &&
      static_cast<double>(*in.user_idle_s) < settings.idle_minutes * 60.0) {
    return pause("user_active");
  }
  if (in.fullscreen && settings.pause_in_fullscreen) return pause("fullscreen");
  return RunDecision{"run", ""};
}

Json decision_json(const RunDecision& d) {
  Json out{{"state", d.state}};
  if (!d.reason.empty()) out["reason"] = d.reason;
  return out;
}

}  // namespace brenvo::agent
