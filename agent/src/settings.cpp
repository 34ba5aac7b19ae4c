/*
 * Checks, repairs and reads the agent's work settings record, a JSON object. merge_settings checks
 * a whole record given to settings.set against the stored one: it fills missing known members from
 * the stored record, rewrites whole numbers as integers and always keeps the stored pause time and
 * benchmark flag. repair_settings passes each known member of a loaded record through
 * merge_settings against the defaults, falling back one member at a time, then drops unknown
 * members that are too deep or too long. work_settings_of and work_minutes_per_day read a record
 * without failing, using the default for any member of the wrong type.
 */
#include "settings.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "json_read.hpp"
#include "state_reader.hpp"

namespace brenvo::agent {
namespace {

using shared::fail;

// Only finite numbers pass, so the bound checks below compare real values and never NaN or
// infinity.
std::optional<double> number_of(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// A JSON number with a whole value inside [lo, hi], as an integer.
std::optional<std::int64_t> whole_in(const Json& v, double lo, double hi) {
  const auto d = number_of(v);
  // The floor test turns away 10.5 but takes 10.0 and returns it as 10; the bounds are checked
  // first, so the cast stays in range.
  if (!d || *d < lo || *d > hi || std::floor(*d) != *d) return std::nullopt;
  return static_cast<std::int64_t>(*d);
}

std::string invalid(const std::string& member, const std::string& rule) {
  return "Invalid settings: " + member + " " + rule;
}

// Returns a copy of the window with days, start_min and end_min rewritten as integers; other
// members it holds are kept as given. Each error names the window's index, e.g.
// "schedule[2].days".
shared::Result<Json> check_window(const Json& w, std::size_t index) {
  const std::string at = "schedule[" + std::to_string(index) + "]";
  if (!w.is_object())
    return fail(invalid(at, "must be an object with days, start_min and end_min"));
  Json out = w;
  if (!w.contains("days")) return fail(invalid(at + ".days", "is missing"));
  const auto days = whole_in(w["days"], 0, 127);
  if (!days) {
    return fail(invalid(at + ".days", "must be a weekday bit mask from 0 to 127 (bit 0 = Monday)"));
  }
  out["days"] = *days;
  for (const char* key : {"start_min", "end_min"}) {
    if (!w.contains(key)) return fail(invalid(at + "." + key, "is missing"));
    const auto minutes = whole_in(w[key], 0, kMinutesPerDay);
    if (!minutes) {
      return fail(invalid(at + "." + key, "must be whole minutes after midnight from 0 to 1440"));
    }
    out[key] = *minutes;
  }
  return out;
}

// The minutes of the week inside at least one window: each window's days as stretches of
// the week (one past Sunday midnight goes on into Monday), merged where they overlap.
std::int64_t scheduled_minutes_per_week(const Json& schedule) {
  constexpr std::int64_t kWeek = std::int64_t{7} * kMinutesPerDay;
  std::vector<std::pair<std::int64_t, std::int64_t>> stretches;
  if (schedule.is_array()) {
    for (const Json& w : schedule) {
      const std::int64_t start =
          std::clamp<std::int64_t>(int_of(w, "start_min"), 0, kMinutesPerDay);
      const std::int64_t end = std::clamp<std::int64_t>(int_of(w, "end_min"), 0, kMinutesPerDay);
      const auto days = static_cast<unsigned>(int_of(w, "days") & 0x7F);
      // A window whose end comes before its start runs past midnight: start 1320 and end 120 give
      // 1440 - 1320 + 120 = 240 minutes. Equal start and end give 0, and the window counts for
      // nothing.
      const std::int64_t length = end >= start ? end - start : kMinutesPerDay - start + end;
      if (length == 0) continue;
      for (int day = 0; day < 7; ++day) {
        if (((days >> day) & 1U) == 0) continue;
        const std::int64_t from = day * std::int64_t{kMinutesPerDay} + start;
        const std::int64_t to = from + length;
        stretches.emplace_back(from, std::min(to, kWeek));
        // Sunday is day 6: start 1320 gives from = 9960 and to = 10200, past the week's 10080, so
        // it is split into (9960, 10080) and (0, 120).
        if (to > kWeek) stretches.emplace_back(0, to - kWeek);
      }
    }
  }
  std::sort(stretches.begin(), stretches.end());
  std::int64_t total = 0;
  std::int64_t covered_to = 0;  // the end of the stretches counted so far
  for (const auto& [from, to] : stretches) {
    // The stretches are sorted by start, so starting at covered_to counts any overlap once: (0,
    // 120) and (60, 200) add 120 + 80 = 200 minutes.
    const std::int64_t begin = std::max(from, covered_to);
    if (to > begin) total += to - begin;
    covered_to = std::max(covered_to, to);
  }
  return total;
}

}  // namespace

Json default_settings() {
  return Json{{"mode", "idle_only"},        {"idle_minutes", 10},
              {"temp_cap_c", 80},           {"power_pct", 80},
              {"never_on_battery", true},   {"pause_in_fullscreen", true},
              {"schedule", Json::array()},  {"daily_cap_hours", nullptr},
              {"paused_until_ms", nullptr}, {"benchmark_now", false}};
}

WorkSettings work_settings_of(const Json& settings) {
  // A member is taken from the record only when it has the right type; anything else, including a
  // record that is not an object, falls back to the default.
  static const Json defaults = default_settings();
  auto member = [&](const char* key, bool (*fits)(const Json&)) -> const Json& {
    if (settings.is_object()) {
      const auto it = settings.find(key);
      if (it != settings.end() && fits(*it)) return *it;
    }
    return defaults.at(key);
  };
  const auto finite = [](const Json& v) { return number_of(v).has_value(); };
  const auto boolean = [](const Json& v) { return v.is_boolean(); };
  WorkSettings w;
  w.mode = member("mode", [](const Json& v) { return v.is_string(); }).get<std::string>();
  w.idle_minutes = member("idle_minutes", finite).get<double>();
  w.temp_cap_c = member("temp_cap_c", finite).get<double>();
  // Rounded and clamped whatever the record holds, so a power_pct of 150.4 becomes 150 and then
  // kPowerPctMax.
  w.power_pct = std::clamp<std::int64_t>(std::llround(member("power_pct", finite).get<double>()),
                                         kPowerPctMin, kPowerPctMax);
  w.never_on_battery = member("never_on_battery", boolean).get<bool>();
  w.pause_in_fullscreen = member("pause_in_fullscreen", boolean).get<bool>();
  w.schedule = member("schedule", [](const Json& v) { return v.is_array(); });
  const Json& cap = member("daily_cap_hours",
                           [](const Json& v) { return v.is_null() || number_of(v).has_value(); });
  // A null cap, a wrong-typed cap or a missing cap leaves daily_cap_hours unset.
  if (cap.is_number()) w.daily_cap_hours = cap.get<double>();
  return w;
}

shared::Result<Json> merge_settings(const Json& stored, const Json& given) {
  if (!given.is_object()) {
    return fail("settings.set needs the whole settings record as a JSON object");
  }
  Json out = given;
  auto keep_missing = [&](const char* key) {
    if (!out.contains(key) && stored.contains(key)) out[key] = stored[key];
  };
  for (const char* key : {"mode", "idle_minutes", "temp_cap_c", "power_pct", "never_on_battery",
                          "pause_in_fullscreen", "schedule", "daily_cap_hours"}) {
    keep_missing(key);
  }

  if (out.contains("mode")) {
    const Json& m = out["mode"];
    if (!m.is_string() || (m != "idle_only" && m != "scheduled" && m != "always_on")) {
      return fail(invalid("mode", "must be one of \"idle_only\", \"scheduled\", \"always_on\""));
    }
  }
  if (out.contains("idle_minutes")) {
    const auto v = whole_in(out["idle_minutes"], kIdleMinutesMin, kIdleMinutesMax);
    if (!v) return fail(invalid("idle_minutes", "must be a whole number of minutes from 1 to 120"));
    out["idle_minutes"] = *v;
  }
  if (out.contains("temp_cap_c")) {
    const auto v = number_of(out["temp_cap_c"]);
    if (!v || *v < kTempCapMin || *v > kTempCapMax) {
      return fail(invalid("temp_cap_c", "must be a temperature from 40 to 90 °C"));
    }
  }
  if (out.contains("power_pct")) {
    const auto v = whole_in(out["power_pct"], kPowerPctMin, kPowerPctMax);
    if (!v) return fail(invalid("power_pct", "must be a whole percentage from 10 to 100"));
    out["power_pct"] = *v;
  }
  for (const char* key : {"never_on_battery", "pause_in_fullscreen"}) {
    if (out.contains(key) && !out[key].is_boolean()) {
      return fail(invalid(key, "must be true or false"));
    }
  }
  if (out.contains("schedule")) {
    const Json& s = out["schedule"];
    if (s.is_null()) {
      out["schedule"] = Json::array();
    } else if (!s.is_array()) {
      return fail(invalid("schedule", "must be a list of time windows"));
    } else if (s.size() > kScheduleWindowsMax) {
      return fail(invalid("schedule", "may hold at most 64 time windows"));
    } else {
      Json windows = Json::array();
      for (std::size_t i = 0; i < s.size(); ++i) {
        auto w = check_window(s[i], i);
        if (!w) return w.error();
        windows.push_back(std::move(w).value());
      }
      out["schedule"] = std::move(windows);
    }
  }
  if (out.contains("daily_cap_hours") && !out["daily_cap_hours"].is_null()) {
    const auto v = number_of(out["daily_cap_hours"]);
    if (!v || *v < 0 || *v > kDailyCapMax) {
      return fail(invalid("daily_cap_hours",
                          "must be a number of hours from 0 to 24, or null for no limit"));
    }
  }
  if (out.contains("paused_until_ms")) {
    const Json& p = out["paused_until_ms"];
    if (!p.is_null() && !whole_in(p, 0, static_cast<double>(kStateTimeMaxMs))) {
      return fail(invalid("paused_until_ms", "must be a time in milliseconds or null"));
    }
  }
  if (out.contains("benchmark_now") && !out["benchmark_now"].is_boolean()) {
    return fail(invalid("benchmark_now", "must be true or false"));
  }
  // The two members are checked above, but the given values are then replaced: only the stored
  // record decides the pause time and the benchmark flag.
  out["paused_until_ms"] = stored.value("paused_until_ms", Json(nullptr));
  out["benchmark_now"] = stored.value("benchmark_now", Json(false));
  // The limit counts the whole compact text, including unknown members taken over from the given
  // record.
  if (shared::to_compact_json(out).size() > kMaxSettingsBytes) {
    return fail("Invalid settings: the record is longer than " + std::to_string(kMaxSettingsBytes) +
                " bytes");
  }
  return out;
}

// Names of members that held a different non-null value and were replaced or dropped are appended
// to `replaced` when it is given.
Json repair_settings(const Json& stored, std::vector<std::string>* replaced) {
  Json defaults = default_settings();
  if (!stored.is_object()) return defaults;
  Json out = stored;
  auto take = [&](const std::string& key, const Json& value) {
    const auto was = stored.find(key);
    // A missing or null member is no fault; an equal value of another form (10.0) is kept.
    if (replaced != nullptr && was != stored.end() && !was->is_null() && *was != value) {
      replaced->push_back(key);
    }
    out[key] = value;
  };
  for (auto it = defaults.begin(); it != defaults.end(); ++it) {
    if (it.key() == "paused_until_ms" || it.key() == "benchmark_now") continue;  // below
    // Check each known member alone against the defaults; a bad one falls back.
    Json probe = defaults;
    probe[it.key()] = stored.contains(it.key()) ? stored[it.key()] : it.value();
    // The stored argument is the defaults, so each member is judged with every other member valid.
    // The pause time and benchmark flag are handled below, because merge_settings would take them
    // from the defaults.
    auto merged = merge_settings(defaults, probe);
    take(it.key(), merged ? merged.value()[it.key()] : it.value());
  }
  for (const char* own : {"paused_until_ms", "benchmark_now"}) {
    const Json& v = stored.contains(own) ? stored[own] : defaults[own];
    // Stricter than merge_settings: paused_until_ms must be stored as an integer from 0 to
    // kStateTimeMaxMs, so 5.0 falls back to null.
    const bool ok = std::string(own) == "benchmark_now"
                        ? v.is_boolean()
                        : (v.is_null() || (v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
                                           v.get<std::int64_t>() <= kStateTimeMaxMs));
    take(own, ok ? v : defaults[own]);
  }
  // What the agent keeps it must be able to answer and take back with settings.set.
  std::vector<std::pair<std::size_t, std::string>> unknown;  // written length, name
  // Known members stay; an unknown member nested deeper than kMaxKeptDepth is dropped, and each
  // other unknown member is kept with its written length.
  for (auto it = out.begin(); it != out.end();) {
    if (defaults.contains(it.key())) {
      ++it;
    } else if (nesting_of(it.value(), kMaxKeptDepth) > kMaxKeptDepth) {
      if (replaced != nullptr) replaced->push_back(it.key());
      it = out.erase(it);
    } else {
      unknown.emplace_back(shared::to_compact_json(it.value()).size(), it.key());
      ++it;
    }
  }
  std::sort(unknown.begin(), unknown.end());
  // The longest go first; the length is written out anew only once it seems to fit.
  std::size_t length = shared::to_compact_json(out).size();
  while (!unknown.empty()) {
    if (length <= kMaxSettingsBytes) {
      length = shared::to_compact_json(out).size();
      if (length <= kMaxSettingsBytes) break;
    }
    const auto& [bytes, key] = unknown.back();
    // Sorted by length, the longest unknown member is dropped first. Its cost is estimated as
    // value bytes plus the quoted name plus 2 for the colon and comma: "x":[1,2] costs 5 + 3 + 2 =
    // 10. The text is measured again only once the estimate fits.
    length -= std::min(length, bytes + shared::to_compact_json(Json(key)).size() + 2);
    if (replaced != nullptr) replaced->push_back(key);
    out.erase(key);
    unknown.pop_back();
  }
  // Time windows are known members, but may hold members the agent does not know.
  if (shared::to_compact_json(out).size() > kMaxSettingsBytes ||
      nesting_of(out, kMaxKeptDepth + 1) > kMaxKeptDepth + 1) {
    // Time windows keep unknown members of their own, so a record still too long or too deep loses
    // its whole schedule.
    take("schedule", defaults["schedule"]);
  }
  return out;
}

std::int64_t work_minutes_per_day(const Json& settings) {
  const WorkSettings w = work_settings_of(settings);
  // 14 hours a day for idle_only and for any mode not named below.
  std::int64_t minutes = std::int64_t{14} * 60;
  if (w.mode == "always_on") {
    minutes = std::int64_t{24} * 60;
  } else if (w.mode == "scheduled") {
    // The week's minutes divided by 7 and rounded down: weekday windows from 540 to 1020 give 5 ×
    // 480 = 2400, which is 342 minutes a day.
    minutes = scheduled_minutes_per_week(w.schedule) / 7;
  }
  // A cap of 0 or none sets no limit here; a cap of 2.5 hours limits the day to 150 minutes.
  if (w.daily_cap_hours && *w.daily_cap_hours > 0) {
    minutes = std::min<std::int64_t>(
        minutes, static_cast<std::int64_t>(std::llround(*w.daily_cap_hours * 60)));
  }
  return minutes;
}

}  // namespace brenvo::agent
