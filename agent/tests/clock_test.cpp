// The real quor-core with its wall clock set while it runs (libfaketime reads an offset
// file at every reading of the clock; the elapsed-time clocks are left alone): what runs
// keeps its length, the moments shown follow the clock, and a day's work time is its own.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "agent_process.hpp"
#include "agent_steps.hpp"
#include "platform/atomic_file.hpp"

namespace brenvo::agent {
namespace {

using testing::accept_consent;
using testing::AgentProcess;
using testing::Json;
using testing::quick;
using testing::register_device;
using testing::sign_in;
using testing::wait_for;

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t kYear = 365 * kDay;

std::int64_t real_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A time zone in which the local time is about noon now, so that no test crosses a local
// midnight by itself; with `next_day`, the zone a whole day away from it (POSIX zones
// count hours west of UTC, up to 24).
std::string noon_zone(bool next_day = false) {
  const std::time_t t = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  int west = utc.tm_hour - 12;
  if (next_day) west += west >= 0 ? -24 : 24;
  return "NOON" + std::to_string(west);
}

// The agent's wall clock: the real one moved by a number of seconds, which the test may
// change at any moment.
class MovedClock {
 public:
  explicit MovedClock(AgentProcess& agent) : file_(agent.folder() + "/clock-offset") {
    set(0);
    agent.set_env("LD_PRELOAD", LIBFAKETIME_PATH);
    agent.set_env("FAKETIME_TIMESTAMP_FILE", file_);
    agent.set_env("FAKETIME_NO_CACHE", "1");
    agent.set_env("FAKETIME_DONT_FAKE_MONOTONIC", "1");
    // The sanitizers' runtime wants to come first among the loaded libraries; libfaketime
    // comes before it here, and the two do not meet.
    const char* asan = std::getenv("ASAN_OPTIONS");
    agent.set_env("ASAN_OPTIONS", std::string(asan != nullptr && *asan != '\0' ? asan : "") +
                                      (asan != nullptr && *asan != '\0' ? ":" : "") +
                                      "verify_asan_link_order=0");
    agent.set_env("TZ", noon_zone());
  }

  // The agent's clock reads `seconds` away from the real one from now on.
  void set(std::int64_t seconds) {
    offset_ms_ = seconds * 1000;
    const std::string text = (seconds < 0 ? "" : "+") + std::to_string(seconds);
    ASSERT_TRUE(platform::write_file_atomically(file_, text, 0600).ok());
  }

  // What the agent's clock reads now.
  std::int64_t now_ms() const { return real_now_ms() + offset_ms_; }

 private:
  std::string file_;
  std::int64_t offset_ms_ = 0;
};

// The state of the benchmark in a status; empty before the first one.
std::string benchmark_state(const Json& snap) {
  const Json& b = snap["status"]["benchmark"];
  return b.is_object() ? b.value("state", "") : "";
}

// Why the agent would not start work now; empty when it would.
std::string reason_of(const Json& snap) {
  return snap["status"]["decision"].value("reason", "");
}

bool capped(const Json& snap) {
  return reason_of(snap) == "daily_cap_reached";
}

// Works always, with a cap of 3.6 s a day, until the cap is reached; the day's work time.
std::int64_t work_to_the_cap(const AgentProcess& agent) {
  Json settings = agent.result("settings.get");
  settings["mode"] = "always_on";
  settings["daily_cap_hours"] = 0.001;
  EXPECT_TRUE(agent.result("settings.set", settings).is_object());
  const Json s = wait_for(agent, capped);
  EXPECT_TRUE(capped(s)) << s.dump();
  EXPECT_GE(s["worked_today_s"].get<std::int64_t>(), 4) << s.dump();
  return s["worked_today_s"];
}

class AgentClock : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(std::string(LIBFAKETIME_PATH).empty())
        << "libfaketime is not installed (Debian package faketime): run scripts/setup";
  }
};

// The clock itself: the agent sees the moved wall clock, and a status is answered.
TEST_F(AgentClock, TheAgentReadsTheMovedClock) {
  AgentProcess agent(quick());
  MovedClock clock(agent);
  clock.set(-kYear);
  ASSERT_TRUE(agent.start()) << agent.log();
  ASSERT_EQ(agent.result("pause", Json{{"minutes", 60}})["paused_until_ms"].is_number(), true);
  const std::int64_t until = agent.result("settings.get")["paused_until_ms"];
  EXPECT_NEAR(static_cast<double>(until - clock.now_ms()), 3'600'000.0, 60'000.0);
  EXPECT_EQ(agent.log(), "");
}

// A registered device whose benchmark and jobs take 3 s each, and whose benchmark is
// received 3 s after it ends.
class AgentWork : public AgentClock {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(AgentClock::SetUp());
    ASSERT_TRUE(agent_.start()) << agent_.log();
    ASSERT_NO_FATAL_FAILURE(register_device(agent_));
  }

  // The status once the benchmark is in `state`.
  Json benchmark_in(const char* state) {
    const Json s =
        wait_for(agent_, [&](const Json& snap) { return benchmark_state(snap) == state; });
    EXPECT_EQ(benchmark_state(s), state) << s.dump();
    return s;
  }

  AgentProcess agent_{
      quick({{"benchmark_seconds", 3}, {"benchmark_receipt_s", 3}, {"job_seconds", 3}})};
  MovedClock clock_{agent_};
};

// The benchmark runs for its length while the clock is set back, and is shown as started
// on the clock the page reads.
TEST_F(AgentWork, BenchmarkRunsForItsLengthWhenTheClockIsSetBack) {
  ASSERT_NO_FATAL_FAILURE(benchmark_in("running"));
  clock_.set(-kHour);
  const Json s = wait_for(agent_, [](const Json& snap) {
    return benchmark_state(snap) == "sent" || benchmark_state(snap) == "received";
  });
  ASSERT_EQ(benchmark_state(s), "sent") << "the benchmark ran on: " << s.dump();
  const std::int64_t started = s["status"]["benchmark"]["started_ms"];
  EXPECT_LE(started, clock_.now_ms());
  EXPECT_GE(started, clock_.now_ms() - 60'000);
}

// The network's receipt of the benchmark comes after its own time.
TEST_F(AgentWork, BenchmarkReceiptArrivesWhenTheClockIsSetBack) {
  const Json sent = benchmark_in("sent");
  ASSERT_FALSE(HasFailure()) << sent.dump();
  clock_.set(-kHour);
  benchmark_in("received");
}

// A job running when the clock is set back ends after its length and counts as done.
TEST_F(AgentWork, JobEndsAfterItsLengthWhenTheClockIsSetBack) {
  benchmark_in("received");
  // Restarted, so that no connecting phase of the registration is still under way.
  agent_.stop();
  ASSERT_TRUE(agent_.start()) << agent_.log();
  Json s = wait_for(agent_, [](const Json& snap) { return snap["status"]["job"].is_object(); });
  ASSERT_TRUE(s["status"]["job"].is_object()) << s.dump();
  const std::int64_t done = s["status"]["jobs_completed"];
  clock_.set(-kHour);
  s = wait_for(agent_, [&](const Json& snap) { return snap["status"]["jobs_completed"] > done; });
  EXPECT_GT(s["status"]["jobs_completed"].get<std::int64_t>(), done)
      << "the job did not end: " << s.dump();
  EXPECT_EQ(s["status"]["jobs_abandoned"], 0) << s.dump();
}

// Connecting after a reconnect and the countdown to the next attempt while offline last
// their own time.
TEST_F(AgentClock, ConnectingAndTheReconnectCountdownKeepTheirLength) {
  {
    AgentProcess agent(quick());
    MovedClock clock(agent);
    ASSERT_TRUE(agent.start()) << agent.log();
    register_device(agent);
    ASSERT_EQ(wait_for(agent,
                       [](const Json& snap) {
                         return snap["status"]["connection"] == "connected";
                       })["status"]["connection"],
              "connected");
    ASSERT_EQ(agent.call("reconnect")->value("ok", false), true);
    clock.set(-kHour);
    const Json s = wait_for(
        agent, [](const Json& snap) { return snap["status"]["connection"] == "connected"; });
    EXPECT_EQ(s["status"]["connection"], "connected") << s.dump();
  }
  AgentProcess agent(quick({{"offline", true}, {"reconnect_in_s", 5}}));
  MovedClock clock(agent);
  ASSERT_TRUE(agent.start()) << agent.log();
  register_device(agent);
  Json s =
      wait_for(agent, [](const Json& snap) { return snap["status"]["connection"] == "offline"; });
  ASSERT_EQ(s["status"]["connection"], "offline") << s.dump();
  clock.set(-kHour);
  for (int i = 0; i < 20; ++i) {
    s = agent.result("status");
    ASSERT_TRUE(s["status"]["reconnect_in_s"].is_number_integer()) << s.dump();
    EXPECT_LE(s["status"]["reconnect_in_s"].get<std::int64_t>(), 5) << s.dump();
    EXPECT_GE(s["status"]["reconnect_in_s"].get<std::int64_t>(), 1) << s.dump();
  }
}

// A sign-in started with the clock a year ahead expires ten minutes after it started, as
// the corrected clock reads.
TEST_F(AgentClock, SigninExpiresAfterItsLifetimeWhenTheClockIsCorrected) {
  AgentProcess agent(quick({{"signin_delay_s", 3600}}));
  MovedClock clock(agent);
  clock.set(kYear);
  ASSERT_TRUE(agent.start()) << agent.log();
  ASSERT_EQ(agent.result("signin.start")["state"], "pending");
  clock.set(0);
  const Json si = agent.result("signin.status");
  ASSERT_EQ(si["state"], "pending") << si.dump();
  const std::int64_t left = si["expires_at_ms"].get<std::int64_t>() - clock.now_ms();
  EXPECT_LE(left, 10 * 60'000) << si.dump();
  EXPECT_GE(left, 9 * 60'000) << si.dump();
  // And across a restart with the clock set back meanwhile.
  agent.stop();
  clock.set(-kYear);
  ASSERT_TRUE(agent.start()) << agent.log();
  const std::int64_t left_after =
      agent.result("signin.status")["expires_at_ms"].get<std::int64_t>() - clock.now_ms();
  EXPECT_LE(left_after, left + 1000);
  EXPECT_GE(left_after, 8 * 60'000);
}

// A pause lasts at most the time it was given, whatever the clock does, also across a
// restart; `paused_until_ms` is its end as the clock reads now.
TEST_F(AgentClock, PauseLastsNoLongerThanItWasGiven) {
  AgentProcess agent(quick());
  MovedClock clock(agent);
  ASSERT_TRUE(agent.start()) << agent.log();
  ASSERT_TRUE(agent.result("pause", Json{{"minutes", 60}}).is_object());
  clock.set(-kYear);
  Json s = agent.result("status");
  EXPECT_EQ(reason_of(s), "paused_by_user");
  std::int64_t left = s["settings"]["paused_until_ms"].get<std::int64_t>() - clock.now_ms();
  EXPECT_LE(left, 3'600'000) << s.dump();
  EXPECT_GE(left, 3'500'000) << s.dump();

  agent.stop();
  clock.set(-2 * kYear);
  ASSERT_TRUE(agent.start()) << agent.log();
  s = agent.result("status");
  EXPECT_EQ(reason_of(s), "paused_by_user");
  left = s["settings"]["paused_until_ms"].get<std::int64_t>() - clock.now_ms();
  EXPECT_LE(left, 3'600'000) << "a restart with the clock set back: " << s.dump();
  EXPECT_GE(left, 3'400'000) << s.dump();

  // A short pause ends after its length.
  ASSERT_TRUE(agent.result("pause", Json{{"minutes", 0.05}}).is_object());
  clock.set(-3 * kYear);
  s = wait_for(agent, [](const Json& snap) { return reason_of(snap) != "paused_by_user"; });
  EXPECT_NE(reason_of(s), "paused_by_user") << s.dump();
  EXPECT_TRUE(s["settings"]["paused_until_ms"].is_null()) << "an ended pause: " << s.dump();
}

// A pause that ended while the clock was ahead stays ended once the agent is started again
// with the clock put right: nothing says paused, and no end ahead is shown.
TEST_F(AgentClock, AnEndedPauseStaysEndedAcrossARestartWithTheClockPutRight) {
  for (const std::int64_t ahead : {kDay, kYear}) {
    SCOPED_TRACE("the clock " + std::to_string(ahead) + " s ahead");
    AgentProcess agent(quick());
    MovedClock clock(agent);
    clock.set(ahead);
    ASSERT_TRUE(agent.start()) << agent.log();
    ASSERT_TRUE(agent.result("pause", Json{{"minutes", 0.05}}).is_object());
    Json s = wait_for(agent, [](const Json& snap) { return reason_of(snap) != "paused_by_user"; });
    ASSERT_NE(reason_of(s), "paused_by_user") << s.dump();
    const auto ended = [&](const Json& settings) {
      const Json& until = settings["paused_until_ms"];
      return until.is_null() || until.get<std::int64_t>() <= clock.now_ms();
    };
    EXPECT_TRUE(ended(s["settings"])) << s.dump();

    agent.stop();
    clock.set(0);
    ASSERT_TRUE(agent.start()) << agent.log();
    s = agent.result("status");
    EXPECT_NE(reason_of(s), "paused_by_user") << s.dump();
    EXPECT_TRUE(ended(s["settings"])) << s.dump();
    EXPECT_TRUE(ended(agent.result("settings.get")));
    // And saved so: a start after a kill finds it ended too.
    agent.stop(SIGKILL);
    ASSERT_TRUE(agent.start()) << agent.log();
    EXPECT_TRUE(ended(agent.result("settings.get")));
    EXPECT_NE(reason_of(agent.result("status")), "paused_by_user");
  }
}

// A step under way when the clock is set forward while the agent runs, and the agent is
// then stopped (SIGTERM, or killed after the state that follows the clock was saved) and
// started again: the step has the time it had left, as the page saw it before.
struct StepCase {
  const char* name;
  Json scenario;
  std::int64_t set_by_s;
  // Starts the step on a fresh agent.
  std::function<void(const AgentProcess&)> start;
  // Empty while the step is under way as it should be, else what the agent shows instead.
  std::function<std::string(const AgentProcess&, const MovedClock&)> under_way;
};

std::string signin_under_way(const AgentProcess& agent, const MovedClock& clock) {
  const Json si = agent.result("signin.status");
  if (si["state"] != "pending") return si.dump();
  const std::int64_t left = si["expires_at_ms"].get<std::int64_t>() - clock.now_ms();
  if (left < 8 * 60'000 || left > 10 * 60'000) return "expires in " + std::to_string(left) + " ms";
  return "";
}

void start_signin(const AgentProcess& agent) {
  ASSERT_EQ(agent.result("signin.start")["state"], "pending");
}

const StepCase kStepCases[] = {
    {"a sign-in, the clock 540 s ahead", quick({{"signin_delay_s", 3600}}), 540, start_signin,
     signin_under_way},
    {"a sign-in, the clock a day ahead", quick({{"signin_delay_s", 3600}}), kDay, start_signin,
     signin_under_way},
    {"a registration", quick({{"enroll_delay_s", 3600}}), kDay,
     [](const AgentProcess& agent) {
       ASSERT_NO_FATAL_FAILURE(sign_in(agent));
       ASSERT_NO_FATAL_FAILURE(accept_consent(agent));
       ASSERT_EQ(agent.result("enroll", Json{{"replaces_device_id", nullptr}})["state"],
                 "enrolling");
     },
     [](const AgentProcess& agent, const MovedClock&) {
       const Json si = agent.result("status")["signin"];
       return si["state"] == "enrolling" ? std::string() : si.dump();
     }},
    {"a benchmark's receipt", quick({{"benchmark_seconds", 1}, {"benchmark_receipt_s", 3600}}),
     kDay,
     [](const AgentProcess& agent) {
       ASSERT_NO_FATAL_FAILURE(register_device(agent));
       const Json s =
           wait_for(agent, [](const Json& snap) { return benchmark_state(snap) == "sent"; });
       ASSERT_EQ(benchmark_state(s), "sent") << s.dump();
     },
     [](const AgentProcess& agent, const MovedClock&) {
       const Json s = agent.result("status");
       return benchmark_state(s) == "sent" ? std::string() : s["status"]["benchmark"].dump();
     }},
    {"a new device's probation", quick(), kYear,
     [](const AgentProcess& agent) { ASSERT_NO_FATAL_FAILURE(register_device(agent)); },
     [](const AgentProcess& agent, const MovedClock&) {
       const Json p = agent.result("earnings")["probation"];
       return p.is_object() && p["active"] == true ? std::string() : p.dump();
     }},
};

TEST_F(AgentClock, AStepKeepsItsTimeLeftAcrossARestartAfterTheClockWasSet) {
  for (const StepCase& c : kStepCases) {
    for (const int sig : {SIGTERM, SIGKILL}) {
      SCOPED_TRACE(std::string(c.name) + (sig == SIGKILL ? ", killed" : ", stopped"));
      AgentProcess agent(c.scenario);
      MovedClock clock(agent);
      ASSERT_TRUE(agent.start()) << agent.log();
      ASSERT_NO_FATAL_FAILURE(c.start(agent));
      EXPECT_EQ(c.under_way(agent, clock), "") << "before the clock was set";
      clock.set(c.set_by_s);
      // The status after the clock was set saves the moments moved with it.
      EXPECT_EQ(c.under_way(agent, clock), "") << "with the clock set";
      ASSERT_TRUE(agent.result("status").is_object());
      agent.stop(sig);
      ASSERT_TRUE(agent.start()) << agent.log();
      EXPECT_EQ(c.under_way(agent, clock), "") << "after the restart";
    }
  }
}

// A job stopped with the agent goes on from the time it had run: the time the agent was
// stopped (a clock set forward while it was, an hour here) is not job time.
TEST_F(AgentClock, TimeStoppedIsNotJobTime) {
  for (const int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig == SIGKILL ? "killed" : "stopped");
    AgentProcess agent(quick({{"benchmark_seconds", 1},
                              {"benchmark_receipt_s", 0},
                              {"job_seconds", 600},
                              {"checkpoint_every_s", 0.05}}));
    MovedClock clock(agent);
    ASSERT_TRUE(agent.start()) << agent.log();
    ASSERT_NO_FATAL_FAILURE(register_device(agent));
    Json s = wait_for(agent, [](const Json& snap) { return snap["status"]["job"].is_object(); });
    ASSERT_TRUE(s["status"]["job"].is_object()) << s.dump();
    const Json job = s["status"]["job"];
    // Killed: once a checkpoint holds the running job.
    const std::string state = agent.data() + "/state.json";
    wait_for(agent, [&](const Json&) {
      auto text = platform::read_whole_file(state);
      return text && text.value().find("\"run_ms\"") != std::string::npos;
    });
    agent.stop(sig);
    clock.set(kHour);
    ASSERT_TRUE(agent.start()) << agent.log();
    s = agent.result("status");
    EXPECT_EQ(s["status"]["job"], job) << s.dump();
    EXPECT_EQ(s["status"]["jobs_completed"], 0) << s.dump();
    EXPECT_EQ(s["status"]["jobs_abandoned"], 0) << s.dump();
  }
}

// The week's verified total belongs to its week, as a day's work time to its day: asking
// for the earnings of another week changes nothing, and the week found again has its total.
TEST_F(AgentClock, EachWeekKeepsItsVerifiedTotal) {
  AgentProcess agent(quick({{"benchmark_seconds", 1}, {"job_seconds", 1}}));
  MovedClock clock(agent);
  ASSERT_TRUE(agent.start()) << agent.log();
  ASSERT_NO_FATAL_FAILURE(register_device(agent));
  Json s = wait_for(agent, [](const Json& snap) { return snap["status"]["jobs_completed"] >= 2; });
  ASSERT_GE(s["status"]["jobs_completed"].get<std::int64_t>(), 2) << s.dump();
  ASSERT_TRUE(agent.result("pause", Json{{"minutes", 600}}).is_object());
  const Json week = agent.result("earnings");
  ASSERT_NE(week["this_week_verified_usd"], "0") << week.dump();

  clock.set(8 * kDay);
  Json other = agent.result("earnings");
  EXPECT_EQ(other["this_week_verified_usd"], "0") << "another week: " << other.dump();
  EXPECT_EQ(other["totals"], week["totals"]) << other.dump();
  clock.set(0);
  EXPECT_EQ(agent.result("earnings"), week) << "the week again";
  agent.stop();
  ASSERT_TRUE(agent.start()) << agent.log();
  EXPECT_EQ(agent.result("earnings"), week) << "after a restart";
}

// A suspended agent (SIGSTOP for 12 s here) counts at most one step of 5 s of benchmark and
// work time across the gap, and the page, which works out the progress from `started_ms`, sees the
// agent's own: the time since the start is the benchmark's run time, which is the day's work time
// as nothing else has run.
TEST_F(AgentClock, ASuspendCountsOneStepAndMovesTheBenchmarksStart) {
  AgentProcess agent(quick({{"benchmark_seconds", 600}}));
  MovedClock clock(agent);
  ASSERT_TRUE(agent.start()) << agent.log();
  ASSERT_NO_FATAL_FAILURE(register_device(agent));
  Json s = wait_for(agent, [](const Json& snap) { return benchmark_state(snap) == "running"; });
  ASSERT_EQ(benchmark_state(s), "running") << s.dump();
  const std::int64_t before = clock.now_ms();
  const std::int64_t worked_before_ms =
      agent.result("status")["worked_today_s"].get<std::int64_t>() * 1000;
  ASSERT_EQ(::kill(agent.pid(), SIGSTOP), 0);
  std::this_thread::sleep_for(std::chrono::seconds(12));
  ASSERT_EQ(::kill(agent.pid(), SIGCONT), 0);
  const std::int64_t asked = clock.now_ms();
  s = agent.result("status");
  const std::int64_t answered = clock.now_ms();
  ASSERT_EQ(benchmark_state(s), "running") << s.dump();
  const std::int64_t since_start =
      answered - s["status"]["benchmark"]["started_ms"].get<std::int64_t>();
  const std::int64_t worked_ms = s["worked_today_s"].get<std::int64_t>() * 1000;
  EXPECT_GE(since_start, worked_ms) << s.dump();
  EXPECT_LE(since_start, worked_ms + 1000 + (answered - asked)) << s.dump();
  // Of the 12 s stopped, 7 s at least were not counted.
  EXPECT_LE(worked_ms, worked_before_ms + 1000 + (answered - before) - 7000) << s.dump();
}

// The device of AgentWork, worked up to a daily cap of 3.6 s.
class AgentDay : public AgentWork {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(AgentWork::SetUp());
    worked_ = work_to_the_cap(agent_);
    ASSERT_FALSE(HasFailure());
  }

  std::int64_t worked_ = 0;
};

// A day's work time belongs to its day: a clock set back a day and put right finds the
// capped day capped, and the earlier day has its own count.
TEST_F(AgentDay, ReturningToADayFindsItsWorkTime) {
  AgentProcess& agent = agent_;
  MovedClock& clock = clock_;
  const std::int64_t worked = worked_;
  Json s;

  clock.set(-kDay);
  s = agent.result("status");
  EXPECT_LT(s["worked_today_s"].get<std::int64_t>(), worked) << "the day before: " << s.dump();
  clock.set(0);
  s = agent.result("status");
  EXPECT_EQ(s["worked_today_s"], worked) << "the capped day again: " << s.dump();
  EXPECT_TRUE(capped(s)) << s.dump();

  // The day before works up to its own cap, and keeps its count too.
  clock.set(-kDay);
  s = wait_for(agent, capped);
  ASSERT_TRUE(capped(s)) << "the day before reaches its own cap: " << s.dump();
  const std::int64_t worked_before = s["worked_today_s"];
  clock.set(0);
  s = agent.result("status");
  EXPECT_EQ(s["worked_today_s"], worked) << s.dump();
  EXPECT_TRUE(capped(s)) << s.dump();
  clock.set(-kDay);
  s = agent.result("status");
  EXPECT_EQ(s["worked_today_s"], worked_before) << s.dump();
  EXPECT_TRUE(capped(s)) << s.dump();
}

// A traveller: the time zone changes between two starts to one whose local day is another,
// and back; each day keeps its own work time.
TEST_F(AgentDay, AnotherTimeZoneBetweenStartsKeepsEachDaysWorkTime) {
  AgentProcess& agent = agent_;
  const std::int64_t worked = worked_;
  Json s;
  agent.stop();

  agent.set_env("TZ", noon_zone(true));
  ASSERT_TRUE(agent.start()) << agent.log();
  s = agent.result("status");
  EXPECT_LT(s["worked_today_s"].get<std::int64_t>(), worked) << "another day: " << s.dump();
  agent.stop();

  agent.set_env("TZ", noon_zone());
  ASSERT_TRUE(agent.start()) << agent.log();
  s = agent.result("status");
  EXPECT_EQ(s["worked_today_s"], worked) << "the first day again: " << s.dump();
  EXPECT_TRUE(capped(s)) << s.dump();
}

// The system's time zone, /etc/localtime, changed while the agent runs. The test process
// takes a private mount namespace (as root) and binds zone files over /etc/localtime there,
// each new one over the last in one step; the agents it starts share that namespace.
class AgentZone : public ::testing::Test {
 protected:
  static constexpr const char* kLocaltime = "/etc/localtime";

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "binding a zone over /etc/localtime needs root";
    for (const char* zone : {kKiritimati, kNiue}) {
      ASSERT_EQ(::access(zone, R_OK), 0) << zone << " is missing: the tzdata package";
    }
    if (!namespace_taken_) {
      ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
      // Nothing mounted here reaches the rest of the machine.
      ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0)
          << std::strerror(errno);
      namespace_taken_ = true;
    }
    // The agents started here take the system's zone, unless a test names one.
    if (const char* tz = std::getenv("TZ")) old_tz_ = tz;
    ::unsetenv("TZ");
  }
  void TearDown() override {
    while (binds_ > 0 && ::umount2(kLocaltime, 0) == 0)
      --binds_;
    if (old_tz_) ::setenv("TZ", old_tz_->c_str(), 1);
  }

  // The system's zone is `zone` from now on.
  void set_system_zone(const char* zone) {
    ASSERT_EQ(::mount(zone, kLocaltime, nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    ++binds_;
  }

  // Kiritimati is 14 h ahead of UTC, Niue 11 h behind: never the same local day, and no
  // daylight saving time in either.
  static constexpr const char* kKiritimati = "/usr/share/zoneinfo/Pacific/Kiritimati";
  static constexpr const char* kNiue = "/usr/share/zoneinfo/Pacific/Niue";
  static inline bool namespace_taken_ = false;
  int binds_ = 0;
  std::optional<std::string> old_tz_;
};

// A window of an hour around Niue's local time now, every day: Kiritimati's local time,
// an hour later, lies outside it.
Json niue_hour() {
  const std::time_t t = std::time(nullptr) - 11 * kHour;
  std::tm niue{};
  ::gmtime_r(&t, &niue);
  const int minute = niue.tm_hour * 60 + niue.tm_min;
  return Json::array({Json{{"days", 127},
                           {"start_min", (minute + 1440 - 30) % 1440},
                           {"end_min", (minute + 30) % 1440}}});
}

TEST_F(AgentZone, TheAgentFollowsTheSystemsNewTimeZone) {
  ASSERT_NO_FATAL_FAILURE(set_system_zone(kKiritimati));
  AgentProcess agent(quick());
  // An agent whose environment names its zone stays in it.
  AgentProcess fixed(quick());
  fixed.set_env("TZ", "Pacific/Kiritimati");
  for (AgentProcess* a : {&agent, &fixed}) {
    ASSERT_TRUE(a->start()) << a->log();
    Json settings = a->result("settings.get");
    settings["mode"] = "scheduled";
    settings["schedule"] = niue_hour();
    ASSERT_TRUE(a->result("settings.set", settings).is_object());
    const Json s = a->result("status");
    ASSERT_EQ(reason_of(s), "outside_schedule") << s.dump();
  }

  ASSERT_NO_FATAL_FAILURE(set_system_zone(kNiue));
  const std::time_t swapped = std::time(nullptr);
  const Json s =
      wait_for(agent, [](const Json& snap) { return reason_of(snap) != "outside_schedule"; });
  EXPECT_EQ(s["status"]["decision"]["state"], "run") << s.dump();
  // The other agent keeps its own zone in every answer, up to two whole seconds after the
  // swap, by when it has checked the zone again.
  const Json f = wait_for(fixed, [&](const Json& snap) {
    return reason_of(snap) != "outside_schedule" || std::time(nullptr) >= swapped + 2;
  });
  EXPECT_EQ(reason_of(f), "outside_schedule") << f.dump();
}

// The day's work time is that of the local day in the system's new zone.
TEST_F(AgentZone, TheWorkedDayIsTheDayOfTheSystemsNewTimeZone) {
  ASSERT_NO_FATAL_FAILURE(set_system_zone(kKiritimati));
  AgentProcess agent(quick({{"benchmark_seconds", 1}, {"job_seconds", 1}}));
  ASSERT_TRUE(agent.start()) << agent.log();
  ASSERT_NO_FATAL_FAILURE(register_device(agent));
  const std::int64_t worked = work_to_the_cap(agent);
  ASSERT_FALSE(HasFailure());

  ASSERT_NO_FATAL_FAILURE(set_system_zone(kNiue));
  const Json s = wait_for(agent, [&](const Json& snap) { return snap["worked_today_s"] < worked; });
  EXPECT_LT(s["worked_today_s"].get<std::int64_t>(), worked) << "another day: " << s.dump();
}

}  // namespace
}  // namespace brenvo::agent
