// The agent's pure rules: the run decision, schedules, money, settings, the scenario and
// times read back from the state file.
#include <gtest/gtest.h>

#include <limits>

#include "agent_core.hpp"
#include "deadline.hpp"
#include "moment.hpp"
#include "money.hpp"
#include "run_decision.hpp"
#include "scenario.hpp"
#include "settings.hpp"
#include "token.hpp"

namespace brenvo::agent {
namespace {

// Each test here drives the agent's pure functions with fixed inputs and compares the result with
// a value worked out by hand, so a failure points at one rule. Most tests are tables: each row's
// settings are the defaults with a few members overlaid by settings_with, and each row's input
// comes from small builders. Decision rows go through work_settings_of and then decide; schedule
// rows call work_minutes_per_day or in_schedule directly. Money, settings merge and repair,
// scenario parsing and deadline reloading are tested at their boundaries, including the int64 ends
// where the arithmetic must saturate. The tests share no state except kNow, a fixed wall-clock
// time in milliseconds, so no result depends on the real clock.
constexpr std::int64_t kNow = 1'800'000'000'000;

// Copies the default settings and overwrites each top-level member named in changes. A nested
// value such as schedule is replaced whole, not merged. An empty object gives the defaults
// unchanged.
Json settings_with(Json changes) {
  Json s = default_settings();
  for (auto it = changes.begin(); it != changes.end(); ++it)
    s[it.key()] = it.value();
  return s;
}

// One row of the decision table; name is streamed with a failed expectation so the failing row can
// be identified.
struct DecisionCase {
  const char* name;
  Json settings;
  DecisionInput input;
  RunDecision expected;
};

// Only the local time is set; every other input keeps DecisionInput's defaults. The cases show
// that weekday 0 is Monday and minute counts from midnight, so at(0, 600) is Monday 10:00.
DecisionInput at(int weekday, int minute) {
  DecisionInput in;
  in.local = LocalTime{weekday, minute};
  return in;
}

// Takes the input by value, lets the lambda change the copy and returns it, so a row can set one
// extra field inline. The auto parameter makes this a function template.
DecisionInput with(DecisionInput in, auto change) {
  change(in);
  return in;
}

// Days 31 sets bits 0 to 4, Monday to Friday. The window runs from 1320 (22:00) to 420 (07:00);
// because its end is below its start, it crosses midnight into the next day.
const Json kNightWeekdays =
    Json::array({Json{{"days", 31}, {"start_min", 1320}, {"end_min", 420}}});

TEST(AgentDecision, TableOfCases) {
  // A run decision carries an empty reason, so equality with a decide result also checks that no
  // reason was given.
  const RunDecision run{"run", ""};
  auto pause = [](const char* reason) { return RunDecision{"pause", reason}; };
  // Idle rows: idle_minutes 10 is 600 seconds, and 600 idle seconds runs while 599 pauses, so
  // reaching the threshold counts as away. Schedule rows: Monday 23:00 lies in Monday's evening
  // part; Saturday 02:00 belongs to Friday night and runs; Monday 02:00 belongs to Sunday, which
  // bit mask 31 leaves out; Tuesday 07:00 is the end minute and pauses. Days 128 sets only bit 7.
  // A daily cap of 1.5 hours is 5400 seconds, and reaching it pauses.
  const std::vector<DecisionCase> cases = {
      {"always on runs", settings_with({{"mode", "always_on"}}), at(0, 600), run},
      {"idle only, user away long enough", settings_with({{"idle_minutes", 10}}),
       with(at(2, 600), [](auto& in) { in.user_idle_s = 600; }), run},
      {"idle only, user active", settings_with({{"idle_minutes", 10}}),
       with(at(2, 600), [](auto& in) { in.user_idle_s = 599; }), pause("user_active")},
      {"idle only, presence unknown counts as away", settings_with({}), at(2, 600), run},
      {"always on ignores the user", settings_with({{"mode", "always_on"}}),
       with(at(2, 600), [](auto& in) { in.user_idle_s = 0; }), run},
      {"scheduled inside the evening part",
       settings_with({{"mode", "scheduled"}, {"schedule", kNightWeekdays}}), at(0, 1380), run},
      {"scheduled after midnight belongs to the day before",
       settings_with({{"mode", "scheduled"}, {"schedule", kNightWeekdays}}), at(5, 120), run},
      {"scheduled: Monday morning follows Sunday, not in the mask",
       settings_with({{"mode", "scheduled"}, {"schedule", kNightWeekdays}}), at(0, 120),
       pause("outside_schedule")},
      {"scheduled: end is exclusive",
       settings_with({{"mode", "scheduled"}, {"schedule", kNightWeekdays}}), at(1, 420),
       pause("outside_schedule")},
      {"scheduled without windows", settings_with({{"mode", "scheduled"}}), at(1, 100),
       pause("outside_schedule")},
      {"scheduled, days above bit 6 are ignored",
       settings_with(
           {{"mode", "scheduled"},
            {"schedule", Json::array({Json{{"days", 128}, {"start_min", 0}, {"end_min", 1440}}})}}),
       at(3, 100), pause("outside_schedule")},
      {"local pause", settings_with({{"mode", "always_on"}}),
       with(at(0, 0), [](auto& in) { in.paused = true; }), pause("paused_by_user")},
      // The pause is the one that runs, not a moment the settings hold.
      {"a moment ahead in the settings is no pause",
       settings_with({{"mode", "always_on"}, {"paused_until_ms", kNow + 1}}), at(0, 0), run},
      {"daily cap reached", settings_with({{"mode", "always_on"}, {"daily_cap_hours", 1.5}}),
       with(at(0, 0), [](auto& in) { in.worked_today_s = 5400; }), pause("daily_cap_reached")},
      {"daily cap not yet reached",
       settings_with({{"mode", "always_on"}, {"daily_cap_hours", 1.5}}),
       with(at(0, 0), [](auto& in) { in.worked_today_s = 5399; }), run},
      {"daily cap 0 is no limit", settings_with({{"mode", "always_on"}, {"daily_cap_hours", 0}}),
       with(at(0, 0), [](auto& in) { in.worked_today_s = 90000; }), run},
      {"on battery, never on battery", settings_with({{"mode", "always_on"}}),
       with(at(0, 0),
            [](auto& in) {
              // The first field marks the machine as on battery. The defaults refuse to run on
              // battery even at 90 % charge.
              in.power = PowerReading{true, 90};
            }),
       pause("on_battery")},
      {"on battery allowed, charge fine",
       settings_with({{"mode", "always_on"}, {"never_on_battery", false}}),
       with(at(0, 0),
            [](auto& in) {
              // With never_on_battery off, 50 % charge is enough to run.
              in.power = PowerReading{true, 50};
            }),
       run},
      {"on battery allowed, charge low",
       settings_with({{"mode", "always_on"}, {"never_on_battery", false}}),
       with(at(0, 0),
            [](auto& in) {
              in.power = PowerReading{true, 19};
            }),
       pause("battery_low")},
      // The page says "Below 30% battery it never runs, regardless."
      {"on battery allowed, charge at 25 %",
       settings_with({{"mode", "always_on"}, {"never_on_battery", false}}),
       with(at(0, 0),
            [](auto& in) {
              // 25 % pauses even though battery use is allowed.
              in.power = PowerReading{true, 25};
            }),
       pause("battery_low")},
      {"on battery allowed, charge just below 30 %",
       settings_with({{"mode", "always_on"}, {"never_on_battery", false}}),
       with(at(0, 0),
            [](auto& in) {
              // 29 % pauses, while the next row shows 30 % runs, so 30 % is the lowest charge that
              // runs.
              in.power = PowerReading{true, 29};
            }),
       pause("battery_low")},
      {"on battery allowed, charge at 30 %",
       settings_with({{"mode", "always_on"}, {"never_on_battery", false}}),
       with(at(0, 0),
            [](auto& in) {
              in.power = PowerReading{true, 30};
            }),
       run},
      {"plugged in", settings_with({{"mode", "always_on"}}),
       with(at(0, 0),
            [](auto& in) {
              // Not on battery, so 5 % charge does not matter.
              in.power = PowerReading{false, 5};
            }),
       run},
      {"at the temperature limit", settings_with({{"mode", "always_on"}, {"temp_cap_c", 80}}),
       with(at(0, 0), [](auto& in) { in.temperature_c = 80.0; }), pause("thermal")},
      {"below the temperature limit", settings_with({{"mode", "always_on"}, {"temp_cap_c", 80}}),
       with(at(0, 0), [](auto& in) { in.temperature_c = 79.9; }), run},
      {"full screen pauses", settings_with({{"mode", "always_on"}}),
       with(at(0, 0), [](auto& in) { in.fullscreen = true; }), pause("fullscreen")},
      {"full screen allowed",
       settings_with({{"mode", "always_on"}, {"pause_in_fullscreen", false}}),
       with(at(0, 0), [](auto& in) { in.fullscreen = true; }), run},
      {"the local pause wins over everything", settings_with({{"mode", "scheduled"}}),
       with(at(0, 0),
            [](auto& in) {
              // This row also has the schedule empty, the temperature at 99 and the charge at 1 %,
              // so any of several reasons would apply; paused_by_user must be checked before all
              // of them.
              in.paused = true;
              in.temperature_c = 99.0;
              in.power = PowerReading{true, 1};
            }),
       pause("paused_by_user")},
      {"a broken settings record falls back to defaults", Json("nonsense"), at(0, 0), run},
  };
  // EXPECT rather than ASSERT, so every row is run and reported even after one fails.
  for (const auto& c : cases) {
    EXPECT_EQ(decide(work_settings_of(c.settings), c.input), c.expected) << c.name;
  }
}

// A member that is missing, or not of its type, decides as its default does.
TEST(AgentDecision, MembersMissingOrOfAnotherTypeTakeTheDefaults) {
  // Compares member by member the values decide reads from a WorkSettings.
  const auto same = [](const WorkSettings& a, const WorkSettings& b) {
    return a.mode == b.mode && a.idle_minutes == b.idle_minutes && a.temp_cap_c == b.temp_cap_c &&
           a.power_pct == b.power_pct && a.never_on_battery == b.never_on_battery &&
           a.pause_in_fullscreen == b.pause_in_fullscreen && a.schedule == b.schedule &&
           a.daily_cap_hours == b.daily_cap_hours;
  };
  // The settings read from the full default record are the reference for every fallback below.
  const WorkSettings defaults = work_settings_of(default_settings());
  EXPECT_EQ(defaults.mode, "idle_only");
  EXPECT_EQ(defaults.power_pct, 80);
  EXPECT_FALSE(defaults.daily_cap_hours);
  // A string and an empty object both fall back to the defaults as a whole.
  for (const Json& broken : {Json("nonsense"), Json::object()}) {
    EXPECT_TRUE(same(work_settings_of(broken), defaults)) << broken.dump();
  }
  const Json full = default_settings();
  // Each default member is removed once and replaced with an object once. Removing it alone tests
  // the default for that one member; replacing it tests that a value of the wrong type falls back
  // to the default for that member alone.
  for (auto it = full.begin(); it != full.end(); ++it) {
    Json missing = full;
    missing.erase(it.key());
    EXPECT_TRUE(same(work_settings_of(missing), defaults)) << it.key() << " missing";
    Json other = full;
    other[it.key()] = Json::object();
    EXPECT_TRUE(same(work_settings_of(other), defaults)) << it.key() << " of another type";
  }
  // Non-default values must be taken over, or the fallback checks above would pass even if the
  // reader ignored its input.
  const WorkSettings set = work_settings_of(
      settings_with({{"mode", "always_on"}, {"power_pct", 30}, {"daily_cap_hours", 2}}));
  EXPECT_EQ(set.mode, "always_on");
  EXPECT_EQ(set.power_pct, 30);
  EXPECT_EQ(set.daily_cap_hours, 2.0);
}

// A run record holds only the state, while a pause record also names the reason.
TEST(AgentDecision, DecisionRecordCarriesReasonOnlyWhenPausing) {
  EXPECT_EQ(decision_json(RunDecision{"run", ""}), Json({{"state", "run"}}));
  EXPECT_EQ(decision_json(RunDecision{"pause", "thermal"}),
            Json({{"state", "pause"}, {"reason", "thermal"}}));
}

// Time in two windows at once counts once: the hours are those of the windows' union.
TEST(AgentSchedule, OverlappingWindowsCountTheirUnion) {
  // Days 127 sets all seven bits, so every day of the week.
  auto window = [](int days, int start, int end) {
    return Json{{"days", days}, {"start_min", start}, {"end_min", end}};
  };
  struct Case {
    const char* name;
    Json schedule;
    std::int64_t minutes;
  };
  // Worked unions: 540 to 720 is 180 minutes. 540 to 780 is 240. 480 to 1020 is 540. Weekdays (31)
  // plus weekend days (96) give 180 on every day. 22:00 to 07:00 is 540, and the morning window
  // only adds 420 to 480, giving 600. Sunday 23:00 to 02:00 already covers Monday 00:00 to 01:00,
  // so the week holds 180 minutes, and 180 / 7 truncates to 25. Covering a day twice still counts
  // 1440.
  const Case cases[] = {
      {"09:00 to 12:00 every day", Json::array({window(127, 540, 720)}), 180},
      {"the same window twice", Json::array({window(127, 540, 720), window(127, 540, 720)}), 180},
      {"09:00 to 12:00 and 11:00 to 13:00",
       Json::array({window(127, 540, 720), window(127, 660, 780)}), 240},
      {"a window inside another", Json::array({window(127, 480, 1020), window(127, 600, 660)}),
       540},
      {"the same hours on other days add up",
       Json::array({window(31, 540, 720), window(96, 540, 720)}), 180},
      {"past midnight into a morning window",
       Json::array({window(127, 1320, 420), window(127, 360, 480)}), 600},
      {"Sunday night runs into Monday's morning window",
       Json::array({window(64, 1380, 120), window(1, 0, 60)}), 180 / 7},
      {"windows that cover the day more than once",
       Json::array({window(127, 0, 1440), window(127, 600, 300)}), 1440},
  };
  // The schedule only counts in scheduled mode, so each row sets that mode as well.
  for (const Case& c : cases) {
    EXPECT_EQ(
        work_minutes_per_day(settings_with({{"mode", "scheduled"}, {"schedule", c.schedule}})),
        c.minutes)
        << c.name;
  }
}

TEST(AgentSchedule, WindowsAndWorkMinutes) {
  // 22:00 to 07:00 on weekdays: 9 hours × 5 days over 7 days.
  EXPECT_EQ(
      work_minutes_per_day(settings_with({{"mode", "scheduled"}, {"schedule", kNightWeekdays}})),
      540 * 5 / 7);
  // Always-on counts the whole day, 1440 minutes, unless a daily cap limits it: 2.5 hours becomes
  // 150.
  EXPECT_EQ(work_minutes_per_day(settings_with({{"mode", "always_on"}})), 1440);
  EXPECT_EQ(work_minutes_per_day(settings_with({{"mode", "always_on"}, {"daily_cap_hours", 2.5}})),
            150);
  // The default settings, which are idle_only, give 840 minutes per day.
  EXPECT_EQ(work_minutes_per_day(settings_with({})), 840);
  // A window whose start equals its end is empty.
  const Json empty = Json::array({Json{{"days", 127}, {"start_min", 600}, {"end_min", 600}}});
  EXPECT_FALSE(in_schedule(empty, LocalTime{0, 600}));
  // Days 64 is Sunday alone, bit 6; the part after midnight falls on weekday 0, so the check wraps
  // from weekday 6 back to weekday 0.
  EXPECT_TRUE(in_schedule(Json::array({Json{{"days", 64}, {"start_min", 1380}, {"end_min", 60}}}),
                          LocalTime{0, 30}))
      << "Sunday 23:00 to Monday 01:00 covers Monday 00:30";
}

// A window within one day runs from its first minute up to, not including, its end, on its
// own days only.
TEST(AgentSchedule, ADaytimeWindowEndsBeforeItsEndMinute) {
  // 09:00 to 12:00, Monday to Friday.
  const Json work_hours = Json::array({Json{{"days", 31}, {"start_min", 540}, {"end_min", 720}}});
  // Rows test the minute before the start (539), the start itself (540), the last minute (719),
  // the end (720), a weekday mid-window, both weekend days (5 and 6, outside mask 31), and
  // midnight.
  const struct {
    LocalTime at;
    bool inside;
  } cases[] = {
      {{0, 539}, false}, {{0, 540}, true},  {{2, 719}, true},  {{2, 720}, false},
      {{4, 600}, true},  {{5, 600}, false}, {{6, 600}, false}, {{0, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(in_schedule(work_hours, c.at), c.inside)
        << "weekday " << c.at.weekday << ", minute " << c.at.minute;
  }
}

// Only the whole token matches: a text that differs anywhere, is cut short, runs on or is
// empty does not, and neither does anything against an empty token.
TEST(AgentToken, OnlyTheWholeTokenMatches) {
  // A 64-character token. Each refused text below differs from it in one way: its first character,
  // its last character, one character short, one too long, empty, or the same length with
  // different content.
  const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(token_matches(token, token));
  std::string first = token;
  first[0] = '1';
  std::string last = token;
  last[63] = '0';
  for (const std::string& other :
       {first, last, token.substr(0, 63), token + "0", std::string(), std::string(64, 'a')}) {
    EXPECT_FALSE(token_matches(token, other)) << other;
  }
  // An empty token matches nothing, not even an empty text.
  EXPECT_FALSE(token_matches("", ""));
}

TEST(AgentMoney, TextsAndArithmetic) {
  // Nano counts billionths of a dollar: 4'100'000'000 prints as 4.1, with trailing zeros dropped,
  // and 1 prints with all nine decimals.
  EXPECT_EQ(usd_text(0), "0");
  EXPECT_EQ(usd_text(4'100'000'000), "4.1");
  EXPECT_EQ(usd_text(-500'000'000), "-0.5");
  EXPECT_EQ(usd_text(1), "0.000000001");
  // The most negative Nano prints in full, so the text is built without negating the value into an
  // overflow.
  EXPECT_EQ(usd_text(std::numeric_limits<Nano>::min()), "-9223372036.854775808");
  for (const char* good : {"0", "12", "0.5", "3.100000000", "-2.25"}) {
    const auto v = parse_usd(good);
    ASSERT_TRUE(v) << good;
  }
  EXPECT_EQ(parse_usd("3.100000000"), 3'100'000'000);
  // Refused forms: a plus sign, leading zeros, a bare or leading dot, more than nine decimals,
  // spaces, exponents and a lone minus. 99999999999 dollars is about 1e20 nanos, more than int64
  // can hold, so it is refused rather than wrapped.
  for (const char* bad :
       {"", "+1", "01", "1.", ".5", "1.0000000001", " 1", "1 ", "1e3", "-", "99999999999"}) {
    EXPECT_FALSE(parse_usd(bad)) << bad;
  }
  // Rounding is to the nearest nano-dollar, halves away from zero.
  EXPECT_EQ(scale(1, 1, 2), 1);
  // scale(v, num, den) works out v × num ÷ den: 1 × 1 ÷ 2 is 0.5, which rounds to 1, and -0.5
  // rounds to -1, away from zero. 10 ÷ 3 is 3.33, which rounds down to 3.
  EXPECT_EQ(scale(-1, 1, 2), -1);
  EXPECT_EQ(scale(10, 1, 3), 3);
  // 12'500'000 × 1500 ÷ 1000 is exactly 18'750'000, with no rounding needed.
  EXPECT_EQ(scale(12'500'000, 1500, 1000), 18'750'000);
  // A product past the int64 range stops at the maximum instead of wrapping.
  EXPECT_EQ(scale(std::numeric_limits<Nano>::max(), 2, 1), std::numeric_limits<Nano>::max());
  EXPECT_EQ(saturating_add(std::numeric_limits<Nano>::max(), 1), std::numeric_limits<Nano>::max());
  EXPECT_EQ(saturating_add(std::numeric_limits<Nano>::min(), -1), std::numeric_limits<Nano>::min());
  // Subtracting the int64 minimum would negate it, which int64 cannot hold, so the result
  // saturates at the maximum.
  EXPECT_EQ(saturating_sub(1'800'000'000'000, std::numeric_limits<std::int64_t>::min()),
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(saturating_mul(std::numeric_limits<std::int64_t>::max(), 1000),
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(saturating_mul(-3, 1000), -3000);
  // Ten credits of a tenth are a dollar exactly.
  Nano sum = 0;
  // Each 0.1 parses to exactly 100'000'000 nanos, so ten of them make exactly one dollar, with
  // none of the drift that binary floating point would show.
  for (int i = 0; i < 10; ++i)
    sum = saturating_add(sum, *parse_usd("0.1"));
  EXPECT_EQ(usd_text(sum), "1");
}

TEST(AgentSettings, MergeKeepsUnknownMembersAndRefusesBadOnes) {
  // The stored record already has a pause moment and a benchmark flag, so the merge can be seen
  // keeping values that the given record lacks or nulls.
  const Json stored = settings_with({{"paused_until_ms", kNow}, {"benchmark_now", true}});
  Json given = stored;
  given["idle_minutes"] = 20;
  given["future_member"] = Json{{"x", 1}};
  given["paused_until_ms"] = nullptr;  // from an older snapshot: must not undo the pause
  given.erase("power_pct");            // missing: the stored value stays
  auto merged = merge_settings(stored, given);
  ASSERT_TRUE(merged) << merged.error().text;
  // Valid changes are taken, and members the agent does not know are carried through unchanged.
  EXPECT_EQ(merged.value()["idle_minutes"], 20);
  EXPECT_EQ(merged.value()["future_member"], Json({{"x", 1}}));
  EXPECT_EQ(merged.value()["paused_until_ms"], kNow);
  EXPECT_EQ(merged.value()["benchmark_now"], true);
  EXPECT_EQ(merged.value()["power_pct"], stored["power_pct"]);

  struct Bad {
    Json change;
    const char* member;
  };
  // Each row changes one member to a value that must be refused: an unknown mode, a wrong type,
  // idle_minutes of 0, 121 or a fraction, temp_cap_c of 91, power_pct of 5 or 101, daily_cap_hours
  // of 30 or -1, and schedule entries with bad days or an end past 1440. The error must name the
  // member by its path, such as schedule[0].days.
  const std::vector<Bad> bad = {
      {{{"mode", "turbo"}}, "mode"},
      {{{"mode", 1}}, "mode"},
      {{{"idle_minutes", 0}}, "idle_minutes"},
      {{{"idle_minutes", 121}}, "idle_minutes"},
      {{{"idle_minutes", 2.5}}, "idle_minutes"},
      {{{"temp_cap_c", 91}}, "temp_cap_c"},
      {{{"temp_cap_c", "80"}}, "temp_cap_c"},
      {{{"power_pct", 5}}, "power_pct"},
      {{{"power_pct", 101}}, "power_pct"},
      {{{"daily_cap_hours", 30}}, "daily_cap_hours"},
      {{{"daily_cap_hours", -1}}, "daily_cap_hours"},
      {{{"never_on_battery", "yes"}}, "never_on_battery"},
      {{{"schedule", "nightly"}}, "schedule"},
      {{{"schedule", Json::array({Json{{"days", 200}, {"start_min", 0}, {"end_min", 10}}})}},
       "schedule[0].days"},
      {{{"schedule", Json::array({Json{{"days", 1}, {"start_min", 0}, {"end_min", 1441}}})}},
       "schedule[0].end_min"},
      {{{"paused_until_ms", "soon"}}, "paused_until_ms"},
      {{{"benchmark_now", 1}}, "benchmark_now"},
  };
  for (const auto& b : bad) {
    Json g = stored;
    for (auto it = b.change.begin(); it != b.change.end(); ++it)
      g[it.key()] = it.value();
    auto r = merge_settings(stored, g);
    ASSERT_FALSE(r) << b.change.dump();
    // Only the member's name is checked within the error text, so the wording around it can change
    // freely.
    EXPECT_NE(r.error().text.find(b.member), std::string::npos) << r.error().text;
  }
  // A record that is not an object is refused as a whole.
  EXPECT_FALSE(merge_settings(stored, Json::array()));
  // The agent accepts up to 90 °C though the page offers at most 85.
  EXPECT_TRUE(merge_settings(stored, settings_with({{"temp_cap_c", 90}})));
  // A null daily cap is accepted, which leaves the cap unset.
  EXPECT_TRUE(merge_settings(stored, settings_with({{"daily_cap_hours", nullptr}})));
}

TEST(AgentSettings, RepairFixesEachBadMemberAlone) {
  Json broken = default_settings();
  broken["mode"] = "warp";
  broken["idle_minutes"] = 30;
  broken["mine"] = true;
  broken["paused_until_ms"] = "x";
  // Each bad member is replaced by its default on its own: a valid value such as idle_minutes 30
  // and an unknown member both survive, and a bad pause moment becomes null, meaning no pause.
  const Json repaired = repair_settings(broken);
  EXPECT_EQ(repaired["mode"], "idle_only");
  EXPECT_EQ(repaired["idle_minutes"], 30);
  EXPECT_EQ(repaired["mine"], true);
  EXPECT_TRUE(repaired["paused_until_ms"].is_null());
  // A record that is not an object cannot be repaired member by member, so it becomes the full
  // defaults.
  EXPECT_EQ(repair_settings(Json(5)), default_settings());
}

TEST(AgentScenario, MembersAreCheckedByName) {
  // Money in a scenario is given as text: "0.25" becomes 250'000'000 nanos, and each named balance
  // is parsed the same way.
  auto ok = parse_scenario(Json{{"signin_delay_s", 0},
                                {"paused_by", "morvant"},
                                {"job_reward_usd", "0.25"},
                                {"balances", Json{{"sent", "12.5"}}},
                                {"replace_candidates", Json::array({Json{{"device_id", "d1"}}})}});
  ASSERT_TRUE(ok) << ok.error().text;
  EXPECT_EQ(ok.value().signin_delay_s, 0);
  EXPECT_EQ(ok.value().job_reward, 250'000'000);
  EXPECT_EQ(ok.value().balances["sent"], 12'500'000'000);
  struct Bad {
    Json doc;
    const char* member;
  };
  // Refused: a delay given as a string, a paused_by value that the accepted document does not use,
  // a reward given as a JSON number instead of text, a balance written with an exponent, a replace
  // candidate with only a name (the accepted one had a device_id), a battery_pct of 101, and
  // alerts that are numbers. Nested errors are named with dots for objects and brackets for
  // arrays.
  const std::vector<Bad> bad = {
      {Json{{"signin_delay_s", "4"}}, "signin_delay_s"},
      {Json{{"paused_by", "admin"}}, "paused_by"},
      {Json{{"job_reward_usd", 0.25}}, "job_reward_usd"},
      {Json{{"balances", Json{{"pending", "1e3"}}}}, "balances.pending"},
      {Json{{"replace_candidates", Json::array({Json{{"name", "x"}}})}}, "replace_candidates[0]"},
      {Json{{"battery_pct", 101}}, "battery_pct"},
      {Json{{"alerts", Json::array({1})}}, "alerts"},
  };
  for (const auto& b : bad) {
    auto r = parse_scenario(b.doc);
    ASSERT_FALSE(r) << b.doc.dump();
    EXPECT_NE(r.error().text.find(b.member), std::string::npos) << r.error().text;
  }
  // A scenario that is not an object is refused.
  EXPECT_FALSE(parse_scenario(Json::array()));
}

// A deadline read back from the state file: the wall clock counts the time the agent was
// stopped, but never makes it longer than what it had left, nor than the longest for a
// file without the time left; saved numbers at the ends of the range saturate.
TEST(AgentTime, DeadlinesReadBackAreBoundedByWhatTheyHadLeft) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // Moment pairs a wall-clock time with an elapsed-clock time, both in milliseconds.
  const Moment now{kNow, 5'000};
  // Each row gives the saved wall-clock due time, the saved time left (missing in the earlier
  // format) and the time that should remain. The result is the smaller of the wall-clock time left
  // and the saved time left, never below 0 and never above 600'000. For example, the wall clock
  // says 86'400'000 remain but only 90'000 were left, so 90'000 is kept.
  const struct {
    const char* name;
    std::int64_t wall_due;
    std::optional<std::int64_t> left;
    std::int64_t expected_left;
  } cases[] = {
      {"as the wall clock reads", kNow + 60'000, 90'000, 60'000},
      {"a clock set back meanwhile", kNow + 86'400'000, 90'000, 90'000},
      {"a clock set forward meanwhile", kNow - 1, 90'000, 0},
      {"the earlier format: the longest", kNow + 86'400'000, std::nullopt, 600'000},
      {"the earlier format within the longest", kNow + 1000, std::nullopt, 1000},
      {"more left than the longest", kNow + 86'400'000, 86'400'000, 600'000},
      {"a negative time left", kNow + 1000, -5, 0},
      {"the largest moment", kMax, kMax, 600'000},
      {"the smallest moment", kMin, kMin, 0},
  };
  for (const auto& c : cases) {
    // 600'000 is the longest a reloaded deadline may last. The result is converted back to a time
    // left and a wall moment for checking.
    const std::int64_t due = due_after_load(c.wall_due, c.left, 600'000, now);
    EXPECT_EQ(left_until(due, now), c.expected_left) << c.name;
    // The shown wall moment is always now plus the time left, so a row with 0 left shows kNow
    // itself.
    EXPECT_EQ(wall_of(due, now), kNow + c.expected_left) << c.name;
  }
  EXPECT_EQ(saturating_add(kMax, 1), kMax);
  EXPECT_EQ(saturating_sub(kMin, 1), kMin);
  EXPECT_EQ(saturating_sub(0, kMin), kMax);
  EXPECT_EQ(saturating_mul(kMax / 10, 1000), kMax);
  // kMax minus kMin would overflow, yet the pair is still reported as more than 1000 apart.
  EXPECT_TRUE(apart_by_more(kMax, kMin, 1000));
  // Exactly 1000 apart is not more than 1000.
  EXPECT_FALSE(apart_by_more(kNow, kNow - 1000, 1000));
}

// A deadline keeps its length on the elapsed clock whatever the wall clock does; its shown
// moment follows a clock that was set, and it is read back with what it had left, so that
// a clock set back while the agent was stopped never makes it longer.
TEST(Deadline, KeepsItsLengthAndShowsTheMomentAsTheClockReads) {
  const Moment start{1'800'000'000'000, 5'000'000};
  // The end is fixed on the elapsed clock, and the shown moment starts as the current wall time
  // plus the length.
  Deadline d = Deadline::after(60'000, start);
  EXPECT_EQ(d.shown_ms, start.wall_ms + 60'000);
  // 10 s later, the wall clock set back an hour: 50 s left, shown an hour earlier.
  const Moment later{start.wall_ms + 10'000 - 3'600'000, start.mono_ms + 10'000};
  // Only 10 s have passed on the elapsed clock, so 50 s remain even though the wall clock moved
  // back an hour.
  EXPECT_EQ(d.left_ms(later), 50'000);
  d.follow_wall_clock(later);
  // Following the wall clock recomputes the shown moment as the current wall time plus the time
  // left.
  EXPECT_EQ(d.shown_ms, later.wall_ms + 50'000);
  // The first argument is a new end on the elapsed clock, 5 s ahead; the shown moment is updated
  // at the same time.
  d.move_to(later.mono_ms + 5000, later);
  EXPECT_EQ(d.shown_ms, later.wall_ms + 5000);
  // 4 s past the end, the time left is 0 rather than negative; the wall time passed in does not
  // affect it.
  EXPECT_EQ(d.left_ms(Moment{0, later.mono_ms + 9000}), 0);

  // Saved with 50 s left; read back after a restart an hour later by the wall clock
  // (the elapsed clock starts again), then with the clock set back a day meanwhile.
  const std::int64_t saved_shown = later.wall_ms + 50'000;
  const Moment restart{later.wall_ms + 3'600'000, 1000};
  // After a restart the elapsed clock begins again, so the end is rebuilt from the saved wall
  // moment and the saved 50 s left. An hour later by the wall clock, nothing remains.
  const Deadline gone = Deadline::read_back(saved_shown, 50'000, 600'000, restart);
  EXPECT_EQ(gone.left_ms(restart), 0) << "the stopped hour counts";
  EXPECT_EQ(gone.shown_ms, saved_shown) << "an end that has passed keeps its moment";
  const Moment set_back{later.wall_ms - 86'400'000, 1000};
  // With the clock set back a day, the wall clock alone would give a day and 50 s; the saved 50 s
  // limits it.
  const Deadline kept = Deadline::read_back(saved_shown, 50'000, 600'000, set_back);
  EXPECT_EQ(kept.left_ms(set_back), 50'000) << "never longer than it had left";
  EXPECT_EQ(kept.shown_ms, set_back.wall_ms + 50'000) << "shown as the clock now reads";
}

}  // namespace
}  // namespace brenvo::agent
