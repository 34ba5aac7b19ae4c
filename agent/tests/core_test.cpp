// The agent's state machine with the pilot network and a clock the test moves: sign-in,
// registration, simulated work with exact money, and a save/load round trip.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "agent_core.hpp"
#include "json_read.hpp"
#include "money.hpp"
#include "pilot_network.hpp"
#include "request.hpp"
#include "state_file.hpp"

namespace brenvo::agent {
namespace {

constexpr std::int64_t kStart = 1'800'000'000'000;
constexpr std::int64_t kBoot = 7'000'000;  // the elapsed-time clock at the start

class AgentCoreFlow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }

  void make(Json scenario_doc) {
    auto scenario = parse_scenario(scenario_doc);
    ASSERT_TRUE(scenario) << scenario.error().text;
    scenario_ = scenario.value();
    Hardware hw;
    hw.cpu = "Test CPU";
    hw.cpu_threads = 8;
    hw.ram_mb = 16384;
    core_ = std::make_unique<AgentCore>(std::make_unique<PilotNetwork>(scenario_, at()), scenario_,
                                        hw, BuildFacts{"9.9.9", false}, [this] {
                                          MachineReadings r;
                                          r.temperature_c = temperature_;
                                          ++readings_;
                                          return r;
                                        });
  }

  Json call(std::string_view method, Json params = nullptr) {
    auto r = core_->handle(method, params, at());
    EXPECT_TRUE(r) << method << ": " << r.error().text;
    return r ? r.value() : Json();
  }
  std::string error_of(std::string_view method, Json params = nullptr) {
    auto r = core_->handle(method, params, at());
    EXPECT_FALSE(r) << method;
    return r ? std::string() : r.error().text;
  }
  // The moment on both clocks.
  Moment at() const { return Moment{now_, mono_}; }
  // Time passes: both clocks move on.
  void pass(std::int64_t ms) {
    now_ += ms;
    mono_ += ms;
  }
  void go_to(std::int64_t wall) { pass(wall - now_); }
  // The wall clock is set; no time passes.
  void set_clock(std::int64_t by_ms) { now_ += by_ms; }
  void advance(std::int64_t ms) {
    for (std::int64_t t = 0; t < ms; t += 1000) {
      pass(std::min<std::int64_t>(1000, ms - t));
      core_->tick(at());
    }
  }
  void sign_in_and_register() {
    call("signin.start");
    advance(1000);
    const Json consent = call("hw_consent.get");
    call("hw_consent.set", Json{{"accept", true}, {"text_sha256", consent["text_sha256"]}});
    call("enroll", Json{{"replaces_device_id", nullptr}});
    advance(1000);
    ASSERT_EQ(call("status")["signin"]["state"], "done");
  }
  // Runs a benchmark asked for until the network has received it.
  void run_benchmark_now() {
    call("benchmark.now", Json{{"enabled", true}});
    Json s;
    for (int step = 0; step < 60; ++step) {
      advance(1000);
      s = call("status");
      if (s["settings"]["benchmark_now"] == false &&
          s["status"]["benchmark"]["state"] == "received") {
        return;
      }
    }
    ADD_FAILURE() << "no benchmark received: " << s.dump();
  }

  Scenario scenario_;
  std::unique_ptr<AgentCore> core_;
  std::int64_t now_ = kStart;          // the wall clock
  std::int64_t mono_ = kBoot;          // the elapsed-time clock
  std::optional<double> temperature_;  // what the machine's sensor reads
  int readings_ = 0;                   // how often the sensors were read
};

TEST_F(AgentCoreFlow, SigninWaitsForTheSimulatedApproval) {
  make(Json{{"signin_delay_s", 4}});
  const Json started = call("signin.start");
  EXPECT_EQ(started["state"], "pending");
  EXPECT_TRUE(started["verification_uri_complete"].get<std::string>().starts_with("https://"));
  EXPECT_NE(started["verification_uri_complete"].get<std::string>().find(".example/"),
            std::string::npos);
  advance(3000);
  EXPECT_FALSE(call("status")["signed_in"].get<bool>());
  advance(1000);
  const Json s = call("status");
  EXPECT_TRUE(s["signed_in"].get<bool>());
  EXPECT_EQ(s["signin"]["state"], "consent_required");
  EXPECT_EQ(s["status"]["connection"], "not_enrolled");
  EXPECT_NE(error_of("signin.start").find("already signed in"), std::string::npos);
}

TEST_F(AgentCoreFlow, SigninErrorsAndExpiryEndInTheErrorState) {
  make(Json{{"signin_delay_s", 0}, {"signin_error", "key_changed"}});
  call("signin.start");
  advance(1000);
  const Json si = call("status")["signin"];
  EXPECT_EQ(si["state"], "error");
  EXPECT_EQ(si["code"], "key_changed");
  EXPECT_FALSE(si["message"].get<std::string>().empty());

  make(Json{{"signin_delay_s", 3600}});
  call("signin.start");
  advance(10 * 60 * 1000);
  EXPECT_EQ(call("status")["signin"]["code"], "signin_expired");
}

TEST_F(AgentCoreFlow, ConsentMustMatchTheShownText) {
  make(Json{{"signin_delay_s", 0}});
  EXPECT_NE(
      error_of("hw_consent.set", Json{{"accept", true}, {"text_sha256", std::string(64, '0')}})
          .find("text_sha256"),
      std::string::npos);
  call("signin.start");
  advance(1000);
  const std::string sha = call("hw_consent.get")["text_sha256"];
  call("hw_consent.set", Json{{"accept", false}, {"text_sha256", sha}});
  Json s = call("status");
  EXPECT_EQ(s["hw_consent"], "refused");
  EXPECT_EQ(s["signin"]["state"], "blocked");
  EXPECT_EQ(s["signin"]["code"], "consent_refused");
  call("hw_consent.set", Json{{"accept", true}, {"text_sha256", sha}});
  s = call("status");
  EXPECT_EQ(s["hw_consent"], "accepted");
  EXPECT_EQ(s["signin"]["state"], "idle");
}

TEST_F(AgentCoreFlow, WorkEarnsExactAmountsAndCountsTime) {
  make(Json{{"signin_delay_s", 0},
            {"enroll_delay_s", 0},
            {"job_seconds", 10},
            {"benchmark_seconds", 5},
            {"benchmark_receipt_s", 2},
            {"job_reward_usd", "0.1"},
            {"multiplier", 1.5}});
  sign_in_and_register();
  call("settings.set", Json{{"mode", "always_on"}});
  advance(2000);  // the connection settles
  Json st = call("status")["status"];
  ASSERT_EQ(st["connection"], "connected");
  EXPECT_EQ(st["benchmark"]["state"], "running") << "the first benchmark runs at the first idle";
  advance(5000);
  st = call("status")["status"];
  EXPECT_EQ(st["benchmark"]["state"], "sent");
  EXPECT_EQ(st["job"]["model_id"], "whisper-small");
  advance(2000);
  Json s = call("status");
  EXPECT_EQ(s["status"]["benchmark"]["state"], "received");
  EXPECT_EQ(s["performance"].size(), 1U);
  EXPECT_EQ(s["performance"][0]["received"], true);
  advance(60'000);
  s = call("status");
  const std::int64_t done = s["status"]["jobs_completed"];
  EXPECT_GE(done, 5);
  // 0.1 × 1.5 per job, held in escrow while the new device is on probation.
  EXPECT_EQ(call("earnings")["totals"]["in_escrow"], usd_text(done * 150'000'000));
  EXPECT_GE(s["worked_today_s"].get<std::int64_t>(), 60);

  // A local pause stops the running job, which counts as abandoned.
  const std::int64_t abandoned = s["status"]["jobs_abandoned"];
  call("pause", Json{{"minutes", 60}});
  s = call("status");
  EXPECT_TRUE(s["status"]["job"].is_null());
  EXPECT_EQ(s["status"]["decision"], Json({{"state", "pause"}, {"reason", "paused_by_user"}}));
  EXPECT_EQ(s["status"]["jobs_abandoned"], abandoned + 1);
  const std::int64_t worked = s["worked_today_s"];
  advance(10'000);
  EXPECT_EQ(call("status")["worked_today_s"], worked) << "no work is counted while paused";
  call("resume");
  advance(2000);
  EXPECT_FALSE(call("status")["status"]["job"].is_null());
}

// A benchmark asked for runs once: the request ends when it is sent, and the network's
// receipt of it is shown.
TEST_F(AgentCoreFlow, BenchmarkAskedForRunsOnceAndIsReceived) {
  make(Json{{"signin_delay_s", 0},
            {"enroll_delay_s", 0},
            {"job_seconds", 10},
            {"benchmark_seconds", 5},
            {"benchmark_receipt_s", 2}});
  sign_in_and_register();
  call("settings.set", Json{{"mode", "always_on"}});
  advance(9000);  // the first benchmark, sent and received, and a job
  Json s = call("status");
  ASSERT_EQ(s["status"]["benchmark"]["state"], "received") << s.dump();
  ASSERT_FALSE(s["status"]["job"].is_null());
  call("benchmark.now", Json{{"enabled", true}});
  // The job ends, the asked-for benchmark runs its 5 s and is sent, and a job follows.
  bool ran = false;
  for (int step = 0; step < 30 && !(ran && !s["status"]["job"].is_null()); ++step) {
    advance(1000);
    s = call("status");
    ran = ran || s["status"]["benchmark"]["state"] == "running";
  }
  ASSERT_TRUE(ran) << s.dump();
  ASSERT_FALSE(s["status"]["job"].is_null()) << s.dump();
  EXPECT_EQ(s["settings"]["benchmark_now"], false);
  advance(2000);  // its receipt
  s = call("status");
  EXPECT_EQ(s["status"]["benchmark"]["state"], "received") << s.dump();
  ASSERT_EQ(s["performance"].size(), 2U) << s["performance"].dump();
  for (const Json& entry : s["performance"])
    EXPECT_EQ(entry["received"], true) << s["performance"].dump();
}

// The device's benchmark date is that of the latest benchmark, and what the agent keeps of
// the benchmarks does not grow with each one.
TEST_F(AgentCoreFlow, BenchmarksKeptAreBoundedAndTheLatestIsShown) {
  make(Json{{"signin_delay_s", 0},
            {"enroll_delay_s", 0},
            {"job_seconds", 1},
            {"benchmark_seconds", 1},
            {"benchmark_receipt_s", 1}});
  sign_in_and_register();
  call("settings.set", Json{{"mode", "always_on"}});
  run_benchmark_now();
  ASSERT_FALSE(HasFailure());
  const std::string first_day = call("device")["benchmark_date"];
  pass(3 * 86'400'000);
  core_->tick(at());
  for (int run = 0; run < 30 && !HasFailure(); ++run)
    run_benchmark_now();
  const Json s = call("status");
  const std::int64_t latest = s["performance"].back()["finished_ms"];
  const Json device = call("device");
  EXPECT_NE(device["benchmark_date"], first_day) << device.dump();
  EXPECT_EQ(device["benchmark_date"], local_day_of(latest)) << device.dump();
  const Json saved = core_->save();
  EXPECT_EQ(saved["performance"].size(), 20U);
  EXPECT_LE(saved["network"]["benchmarks"].size(), 20U) << saved["network"]["benchmarks"].dump();
  EXPECT_LE(saved["network"]["time_left"]["receipts"].size(), 20U);
  EXPECT_TRUE(saved["network"]["benchmarks"].contains(std::to_string(latest)));
  // Read back, the latest is still the one shown; a file that kept every receipt keeps
  // only the latest.
  Json every = saved;
  for (std::int64_t at_ms = kStart - 30'000; at_ms < kStart; at_ms += 1000)
    every["network"]["benchmarks"][std::to_string(at_ms)] = at_ms;
  make(Json{{"benchmark_receipt_s", 1}});
  EXPECT_EQ(core_->load(every, at()), std::vector<std::string>{});
  EXPECT_EQ(call("device")["benchmark_date"], local_day_of(latest));
  EXPECT_EQ(core_->save()["network"]["benchmarks"], saved["network"]["benchmarks"]);
}

// Sign-ins started and left behind are not kept for ever.
TEST_F(AgentCoreFlow, SigninsLeftBehindAreNotKept) {
  make(Json{{"signin_delay_s", 3600}});
  for (int i = 0; i < 40; ++i) {
    call("signin.start");
    call("signin.reset");
  }
  EXPECT_LE(core_->save()["network"]["grants"].size(), 1U) << core_->save()["network"].dump();
}

TEST_F(AgentCoreFlow, AccountPauseAndRemovalStopWork) {
  make(Json{{"signin_delay_s", 0}, {"enroll_delay_s", 0}, {"job_seconds", 100}});
  sign_in_and_register();
  call("settings.set", Json{{"mode", "always_on"}});
  call("benchmark.now", Json{{"enabled", false}});
  advance(40'000);
  call("device.control", Json{{"action", "pause"}});
  Json s = call("status");
  EXPECT_EQ(s["status"]["notices"]["paused_by"], "user");
  EXPECT_TRUE(s["status"]["job"].is_null());
  EXPECT_EQ(call("device")["activity"], "paused");
  call("device.control", Json{{"action", "resume"}});
  EXPECT_TRUE(call("status")["status"]["notices"]["paused_by"].is_null());
  EXPECT_NE(error_of("device.control", Json{{"action", "self_revoke"}}).find("confirm"),
            std::string::npos);
  call("device.control", Json{{"action", "self_revoke"}, {"confirm", "remove"}});
  s = call("status");
  EXPECT_TRUE(s["device_id"].is_null());
  EXPECT_EQ(s["status"]["connection"], "not_enrolled");
  EXPECT_FALSE(error_of("device").empty());
}

// Signing out keeps this computer's registration with its account: signing in again gives
// it back, with the tier it had earned, and offers no device to replace.
TEST_F(AgentCoreFlow, SigningInAgainGivesTheRegistrationBack) {
  make(Json{{"signin_delay_s", 0}, {"enroll_delay_s", 0}, {"probation_days", 1}});
  sign_in_and_register();
  const std::string old_id = call("status")["device_id"];
  pass(2 * 86'400'000);
  core_->tick(at());
  ASSERT_EQ(call("device")["tier"], "established");

  call("signout");
  Json s = call("status");
  EXPECT_EQ(s["status"]["connection"], "not_signed_in");
  EXPECT_TRUE(s["device_id"].is_null()) << s.dump();
  call("signin.start");
  advance(3000);
  s = call("status");
  EXPECT_EQ(s["device_id"], old_id) << s.dump();
  EXPECT_EQ(s["signin"]["state"], "done") << s.dump();
  EXPECT_EQ(s["status"]["connection"], "connected") << s.dump();
  EXPECT_NE(error_of("enroll", Json{{"replaces_device_id", nullptr}}).find("already registered"),
            std::string::npos);
  const Json device = call("device");
  EXPECT_EQ(device["device_id"], old_id);
  EXPECT_EQ(device["tier"], "established") << device.dump();
}

// A device removed from the account is not given back: the next registration is a new one.
TEST_F(AgentCoreFlow, ARemovedDeviceIsRegisteredAnew) {
  make(Json{{"signin_delay_s", 0}, {"enroll_delay_s", 0}});
  sign_in_and_register();
  const std::string old_id = call("status")["device_id"];
  call("device.control", Json{{"action", "self_revoke"}, {"confirm", "remove"}});
  call("signout");
  call("signin.start");
  advance(1000);
  EXPECT_TRUE(call("status")["device_id"].is_null());
  call("enroll", Json{{"replaces_device_id", nullptr}});
  advance(1000);
  const Json s = call("status");
  EXPECT_TRUE(s["device_id"].is_string()) << s.dump();
  EXPECT_NE(s["device_id"], old_id);
}

// Each sign-in has a code of its own, drawn at random: fresh agents do not share one.
TEST_F(AgentCoreFlow, EverySigninDrawsItsOwnUserCode) {
  std::vector<std::string> codes;
  for (int i = 0; i < 3; ++i) {
    make(Json{{"signin_delay_s", 3600}});
    const std::string code = call("signin.start")["user_code"];
    ASSERT_EQ(code.size(), 9U) << code;
    EXPECT_EQ(code[4], '-') << code;
    for (std::size_t at = 0; at < code.size(); ++at) {
      if (at != 4) {
        EXPECT_NE(std::string_view("BCDFGHJKLMNPQRSTVWXZ23456789").find(code[at]),
                  std::string_view::npos)
            << code;
      }
    }
    EXPECT_EQ(std::count(codes.begin(), codes.end(), code), 0) << code;
    codes.push_back(code);
  }
}

TEST_F(AgentCoreFlow, SavedStateComesBackWhole) {
  make(Json{{"signin_delay_s", 0}, {"enroll_delay_s", 0}});
  sign_in_and_register();
  call("settings.set", Json{{"mode", "scheduled"}, {"extra", "kept"}});
  call("pause", Json{{"minutes", 5}});
  const Json saved = core_->save();
  make(Json{{"signin_delay_s", 0}, {"enroll_delay_s", 0}});
  core_->load(saved, at());
  const Json s = call("status");
  EXPECT_EQ(s["settings"]["extra"], "kept");
  EXPECT_EQ(s["settings"]["mode"], "scheduled");
  EXPECT_TRUE(s["settings"]["paused_until_ms"].is_number());
  EXPECT_TRUE(s["signed_in"].get<bool>());
  EXPECT_FALSE(s["device_id"].is_null());
  EXPECT_EQ(core_->save(), saved);
  make(Json{{"signin_delay_s", 0}, {"enroll_delay_s", 0}});
  EXPECT_EQ(core_->load(saved, at()), std::vector<std::string>{})
      << "what it saves, it takes as it is";
  // A broken record loads as far as it can, never throws, and names what it could not take.
  make(Json::object());
  EXPECT_EQ(core_->load(Json{{"settings", 7},
                             {"signin", "x"},
                             {"performance", Json{{"a", 1}}},
                             {"job", 3},
                             {"device", Json{{"id", Json::array({"dev_keep"})}}}},
                        at()),
            (std::vector<std::string>{"settings", "device.id", "signin", "job", "performance"}));
  EXPECT_EQ(call("status")["signin"]["state"], "idle");
}

// A saved state that names no state the agent knows (a file edited by hand, or of a later
// version) is named and read as none: an idle sign-in, no benchmark, no answer.
TEST_F(AgentCoreFlow, SavedStatesOfNoKnownNameAreNamedAndReadAsNone) {
  make(Json{{"signin_delay_s", 0}, {"enroll_delay_s", 0}, {"benchmark_seconds", 5}});
  sign_in_and_register();
  call("settings.set", Json{{"mode", "always_on"}});
  advance(3000);  // the first benchmark runs
  const Json base = core_->save();
  ASSERT_EQ(base["benchmark"]["state"], "running");
  struct Case {
    const char* record;
    const char* member;
    Json value;
  };
  for (const Case& c : {Case{"signin", "state", "dancing"}, Case{"signin", "state", ""},
                        Case{"signin", "state", "Done"}, Case{"benchmark", "state", "flying"},
                        Case{"benchmark", "state", ""}, Case{"consent", "answer", "maybe"}}) {
    const std::string name = std::string(c.record) + "." + c.member + " " + c.value.dump();
    Json state = base;
    state[c.record][c.member] = c.value;
    make(Json{{"signin_delay_s", 0}, {"enroll_delay_s", 0}, {"benchmark_seconds", 5}});
    EXPECT_EQ(core_->load(state, at()),
              std::vector<std::string>{std::string(c.record) + "." + c.member})
        << name;
    const Json saved = core_->save();
    const Json s = call("status");
    if (std::string(c.record) == "signin") {
      EXPECT_EQ(saved["signin"]["state"], "idle") << name;
      EXPECT_EQ(s["signin"]["state"], "idle") << name;
      EXPECT_TRUE(s["signed_in"].get<bool>()) << name << ": the account is kept";
    } else if (std::string(c.record) == "benchmark") {
      // No benchmark was kept: the first one runs again at once.
      EXPECT_TRUE(saved["benchmark"].is_null()) << name << saved["benchmark"].dump();
      EXPECT_EQ(s["status"]["benchmark"]["state"], "running") << name;
    } else {
      EXPECT_TRUE(saved["consent"]["answer"].is_null()) << name;
      EXPECT_TRUE(s["hw_consent"].is_null()) << name;
    }
  }
}

// Every whole number of a saved state at either end of the 64-bit range (or beyond it) is
// brought into its range at load and named; the work, the sign-in, the registration and
// every method then go on without an overflow, and what is saved is taken as it stands.
TEST_F(AgentCoreFlow, EveryNumberOfTheStateAtTheEndsOfTheRangeIsBroughtIntoRange) {
  make(Json{
      {"signin_delay_s", 0}, {"enroll_delay_s", 0}, {"job_seconds", 10}, {"benchmark_seconds", 5}});
  sign_in_and_register();
  call("settings.set", Json{{"mode", "always_on"}});
  advance(10'000);  // a benchmark sent, a job running
  Json base = core_->save();
  ASSERT_TRUE(base["job"].is_object());
  const std::string device = base["device"]["id"];
  base["benchmark"]["state"] = "running";
  base["network"]["grants"]["dc"] = Json{{"started_ms", now_}, {"expires_at_ms", now_}};
  base["network"]["tickets"]["tk"] = Json{{"started_ms", now_}, {"device_id", device}};
  base["network"]["time_left"]["grants"]["dc"] = Json{{"approved", 0}, {"expires", 1000}};
  base["network"]["time_left"]["tickets"]["tk"] = 1000;
  base["benchmark_run_ms"] = 1000;
  base["worked"]["other_days"] = Json::array({Json{{"day", "2020-01-01"}, {"ms", 5}}});
  const Json extremes[] = {Json(std::numeric_limits<std::int64_t>::max()),
                           Json(std::numeric_limits<std::int64_t>::min()),
                           Json(std::numeric_limits<std::uint64_t>::max())};
  std::function<void(Json&, const Json&)> set_every_number = [&](Json& v, const Json& to) {
    if (v.is_number_integer()) v = to;
    if (v.is_structured()) {
      for (auto& member : v)
        set_every_number(member, to);
    }
  };
  struct Signin {
    const char* state;
    const char* member;  // which of the network's records it polls
    const char* value;
  };
  for (const Signin si : {Signin{"done", "code", ""}, Signin{"pending", "device_code", "dc"},
                          Signin{"enrolling", "enroll_ticket", "tk"}}) {
    for (const Json& extreme : extremes) {
      const std::string name = std::string(si.state) + " " + extreme.dump();
      Json state = base;
      state["signin"]["state"] = si.state;
      state["signin"][si.member] = si.value;
      set_every_number(state, extreme);
      state["format"] = 1;
      make(Json{{"signin_delay_s", 0}, {"enroll_delay_s", 0}, {"job_seconds", 10}});
      now_ = kStart;
      mono_ = kBoot;
      const std::vector<std::string> notes = core_->load(state, at());
      auto named = [&](const std::string& path) {
        return std::find(notes.begin(), notes.end(), path) != notes.end();
      };
      const bool low = extreme.is_number_integer() && extreme.get<double>() < 0;
      for (const std::string& path :
           {std::string("job.started_ms"), std::string("benchmark.started_ms"),
            std::string("consent.answered_ms"), "network.registered." + device + ".registered_ms",
            std::string("network.grants.dc.started_ms"), std::string("settings.idle_minutes"),
            std::string("job.run_ms"), std::string("benchmark_run_ms"),
            std::string("signin.expires_in_ms"),
            std::string("network.time_left.grants.dc.approved"),
            std::string("network.time_left.tickets.tk")}) {
        EXPECT_TRUE(named(path)) << name << ": " << path;
      }
      EXPECT_EQ(named("job.seconds"), true) << name;
      EXPECT_EQ(named("counters.jobs_completed"), low || extreme.is_number_unsigned())
          << name << ": counts take the whole signed range";
      EXPECT_EQ(named("network.balances.pending"), extreme.is_number_unsigned()) << name;
      EXPECT_EQ(named("worked.other_days[0].ms"), low || extreme.is_number_unsigned()) << name;
      for (const std::int64_t step : {std::int64_t{0}, std::int64_t{1000}, std::int64_t{86'400'000},
                                      std::int64_t{30} * 86'400'000}) {
        now_ = kStart + step;
        mono_ = kBoot + step;
        core_->tick(at());
        for (std::string_view method : AgentCore::method_names()) {
          Json params = nullptr;
          if (method == "pause") params = Json{{"minutes", 5}};
          if (method == "settings.set") params = core_->save()["settings"];
          if (method == "hw_consent.set") params = Json{{"accept", true}, {"text_sha256", ""}};
          if (method == "enroll") params = Json{{"replaces_device_id", nullptr}};
          if (method == "device.control") params = Json{{"action", "pause"}};
          if (method == "recovery.prove") params = Json{{"code", "1234"}};
          if (method == "benchmark.now") params = Json{{"enabled", true}};
          (void)core_->handle(method, params, at());
        }
      }
      const Json saved = core_->save();
      make(Json::object());
      EXPECT_EQ(core_->load(saved, at()), std::vector<std::string>{}) << name;
      EXPECT_EQ(core_->save(), saved) << name;
    }
  }
}

// A pause must pause for some time: minutes that round to no milliseconds are refused as
// other minutes out of range are, and nothing changes.
TEST_F(AgentCoreFlow, PauseMinutesOutsideTheirRangeAreRefused) {
  make(Json::object());
  const std::string rule = "pause: minutes must be a number above 0 and at most 10080 (one week)";
  for (const Json& minutes : {Json(0), Json(-1), Json(1e-320), Json(1e-9), Json(-0.0),
                              Json(10080.0001), Json(1e300), Json(-1e300)}) {
    EXPECT_EQ(error_of("pause", Json{{"minutes", minutes}}), rule) << minutes.dump();
    EXPECT_TRUE(call("settings.get")["paused_until_ms"].is_null()) << minutes.dump();
  }
  // The shortest pause that is not nothing, and the longest.
  EXPECT_EQ(call("pause", Json{{"minutes", 0.00001}})["paused_until_ms"], now_ + 1);
  EXPECT_EQ(call("pause", Json{{"minutes", 10080}})["paused_until_ms"], now_ + 10080LL * 60'000);
}

TEST_F(AgentCoreFlow, MethodsWithoutParametersTakeNullOnly) {
  make(Json::object());
  for (const char* method : {"status", "settings.get", "resume", "signin.start", "signin.status",
                             "signin.reset", "signout", "hw_consent.get", "enroll.cancel", "device",
                             "reconnect", "identity.repair", "estimate", "earnings", "wallets"}) {
    for (const Json& bad : {Json::object(), Json{{"x", 1}}, Json::array(), Json(0), Json("")}) {
      EXPECT_EQ(error_of(method, bad), std::string(method) + " takes no parameters (send null)")
          << method << " " << bad.dump();
    }
    auto r = core_->handle(method, nullptr, at());
    if (!r) {
      EXPECT_EQ(r.error().text.find("takes no parameters"), std::string::npos) << method;
    }
  }
}

// The request line handler and the state reader take any bytes and give an answer or an
// error, however deep the bytes nest.
TEST_F(AgentCoreFlow, DeepRequestLinesAndStateFilesAreRefusedAsText) {
  make(Json::object());
  const std::string token(64, 'a');
  const std::string deep = std::string(65'000, '[') + std::string(65'000, ']');
  for (const std::string& line :
       {R"({"id":)" + deep + R"(,"method":"status","params":null,"token":")" + token + "\"}",
        R"({"id":1,"method":"status","params":)" + deep + R"(,"token":")" + token + "\"}",
        R"({"id":1,"method":"settings.set","params":{"mode":"always_on","kept":)" + deep +
            R"(},"token":")" + token + "\"}"}) {
    const Answer a = answer_line(*core_, token, line, at());
    EXPECT_FALSE(a.changes);
    auto parsed = shared::parse_json(a.line);
    ASSERT_TRUE(parsed) << a.line;
    EXPECT_EQ(parsed.value()["ok"], false);
    const std::string error = parsed.value().value("error", "");
    EXPECT_TRUE(error.starts_with("The request line is not JSON: nesting deeper than")) << error;
    EXPECT_NE(error.find(" at line 1 column "), std::string::npos) << error;
  }
  // What a request may keep, at the request bound, still fits in the state file and the
  // answers that hold it.
  const std::string kept =
      std::string(kMaxInputDepth - 2, '[') + std::string(kMaxInputDepth - 2, ']');
  Json settings = call("settings.get");
  const std::string line = R"({"id":1,"method":"settings.set","params":)" +
                           shared::to_compact_json(settings).insert(1, "\"kept\":" + kept + ",") +
                           R"(,"token":")" + token + "\"}";
  const Answer a = answer_line(*core_, token, line, at());
  ASSERT_TRUE(a.changes) << a.line;
  ASSERT_TRUE(parse_state(shared::to_compact_json(core_->save())));
  ASSERT_TRUE(shared::parse_json(
      answer_line(*core_, token,
                  R"({"id":1,"method":"status","params":null,"token":")" + token + "\"}", at())
          .line));

  for (const std::string& bytes :
       {std::string(R"({"settings":{"kept":)") + deep + "}}", std::string("[]"),
        std::string("{\"a\":1"), std::string("\xff")}) {
    EXPECT_FALSE(parse_state(bytes)) << bytes.substr(0, 20);
  }
  EXPECT_TRUE(parse_state(shared::to_compact_json(core_->save())).value().is_object());
}

// Requests that only read change nothing that must be saved: the server then serialises
// nothing. Steps that time brings (a sign-in approved) do count.
TEST_F(AgentCoreFlow, OnlyChangesMoveTheRevision) {
  make(Json{{"signin_delay_s", 0}, {"enroll_delay_s", 0}, {"job_seconds", 10}});
  call("signin.start");
  std::uint64_t r = core_->revision();
  advance(1000);
  EXPECT_GT(core_->revision(), r) << "an approved sign-in is a change";

  make(Json{{"signin_delay_s", 0}, {"enroll_delay_s", 0}, {"job_seconds", 10}});
  sign_in_and_register();
  call("settings.set", Json{{"mode", "always_on"}});
  advance(20'000);  // work runs
  r = core_->revision();
  const std::vector<std::string_view> reading = {"status",         "settings.get", "signin.status",
                                                 "hw_consent.get", "device",       "estimate",
                                                 "earnings",       "wallets"};
  for (std::string_view method : AgentCore::method_names()) {
    EXPECT_EQ(is_read_only(method), std::ranges::find(reading, method) != reading.end()) << method;
  }
  EXPECT_FALSE(is_read_only("nope")) << "an unknown method is answered as a change would be";
  for (std::string_view method : reading) {
    (void)core_->handle(method, nullptr, at());
    EXPECT_EQ(core_->revision(), r) << method;
  }
  const Json saved = core_->save();
  core_->load(saved, at());
  EXPECT_GT(core_->revision(), r) << "a loaded state is a change";
}

// Answers are compact JSON with their keys in byte order, as the JSON writer puts them.
TEST_F(AgentCoreFlow, AnswerLinesAreCompactWithKeysInOrder) {
  make(Json::object());
  const std::string token(64, 'a');
  for (const std::string& line : {
           R"({"id":7,"method":"status","params":null,"token":")" + token + "\"}",
           R"({"method":"status","params":null,"token":")" + token + "\"}",
           R"({"id":{"b":[1,"\u00e9"],"a":null},"method":"settings.get","token":")" + token + "\"}",
           R"({"id":"x","method":"nope","params":null,"token":")" + token + "\"}",
           R"({"id":8,"method":"status","params":5,"token":")" + token + "\"}",
           std::string(R"({"id":9,"method":"status","params":null,"token":"wrong"})"),
           std::string(R"({"id":10,"params":null,"token":")") + token + "\"}",
       }) {
    const std::string answer = answer_line(*core_, token, line, at()).line;
    ASSERT_TRUE(answer.ends_with("\n")) << answer;
    auto parsed = shared::parse_json(answer);
    ASSERT_TRUE(parsed) << answer;
    EXPECT_EQ(shared::to_compact_json(parsed.value()) + "\n", answer);
    auto request = shared::parse_json(line);
    if (request.value().contains("id")) {
      EXPECT_EQ(parsed.value()["id"], request.value()["id"]) << answer;
    } else {
      EXPECT_FALSE(parsed.value().contains("id")) << answer;
    }
  }
}

// A kept text of a result is given out only for a result that is written the same way:
// through changes of every kind, including members whose values nlohmann's == takes as
// equal (1 and 1.0, 0.0 and -0.0), every answer is the text of its own result.
TEST_F(AgentCoreFlow, KeptResultTextsAreTheTextsOfTheCurrentResults) {
  make(Json{{"signin_delay_s", 0}, {"enroll_delay_s", 0}, {"job_seconds", 100}});
  const std::string token(64, 'a');
  ResultTexts texts;
  const auto answer = [&](const std::string& method, const Json& params, bool kept) {
    auto read = read_request(
        token, shared::to_compact_json(
                   Json{{"id", 3}, {"method", method}, {"params", params}, {"token", token}}));
    EXPECT_TRUE(std::holds_alternative<Request>(read));
    return answer_request(*core_, std::get<Request>(std::move(read)), at(), kept ? &texts : nullptr)
        .line;
  };
  const auto check_reads = [&](const char* after) {
    for (const char* method : {"status", "settings.get", "status", "device", "hw_consent.get"}) {
      EXPECT_EQ(answer(method, nullptr, true), answer(method, nullptr, false))
          << method << " after " << after;
    }
  };
  check_reads("start");
  Json settings = call("settings.get");
  for (const Json& kept : {Json(1), Json(1.0), Json(-0.0), Json(0.0), Json(0), Json("0"),
                           Json::array({1}), Json::array({1.0}), Json(nullptr)}) {
    settings["kept"] = kept;
    const std::string set = answer("settings.set", settings, true);
    EXPECT_NE(set.find("\"ok\":true"), std::string::npos) << set;
    check_reads(shared::to_compact_json(kept).c_str());
    auto got = shared::parse_json(answer("settings.get", nullptr, true));
    ASSERT_TRUE(got);
    EXPECT_EQ(shared::to_compact_json(got.value()["result"]["kept"]),
              shared::to_compact_json(kept));
  }
  call("pause", Json{{"minutes", 5}});
  check_reads("pause");
  advance(6 * 60 * 1000);
  check_reads("the pause's end");
  sign_in_and_register();
  check_reads("registration");
  advance(120'000);
  check_reads("work");
}

// A state saved on an earlier day and loaded again (as an undone change does) counts the
// day's work time afresh at the next tick, even within the second the day was last checked.
TEST_F(AgentCoreFlow, LoadedStateOfAnEarlierDayStartsTheDayAfresh) {
  make(Json{{"signin_delay_s", 0}, {"enroll_delay_s", 0}, {"job_seconds", 100}});
  sign_in_and_register();
  call("settings.set", Json{{"mode", "always_on"}});
  advance(20'000);
  ASSERT_GT(call("status")["worked_today_s"].get<int>(), 0);
  const Json saved = core_->save();
  pass(86'400'000);
  core_->tick(at());
  core_->load(saved, at());
  core_->tick(at());
  EXPECT_EQ(call("status")["worked_today_s"], 0);
}

// What runs keeps its length when the wall clock is set, back or forward: the benchmark,
// its receipt, a job and a pause. The moments shown move with the clock.
TEST_F(AgentCoreFlow, DurationsKeepTheirLengthWhenTheWallClockIsSet) {
  constexpr std::int64_t kYear = 365LL * 86'400'000;
  make(Json{{"signin_delay_s", 0},
            {"enroll_delay_s", 0},
            {"job_seconds", 10},
            {"benchmark_seconds", 5},
            {"benchmark_receipt_s", 2}});
  sign_in_and_register();
  call("settings.set", Json{{"mode", "always_on"}});
  advance(2000);
  ASSERT_EQ(call("status")["status"]["benchmark"]["state"], "running");
  set_clock(-kYear);
  advance(2000);
  Json b = call("status")["status"]["benchmark"];
  EXPECT_EQ(b["state"], "running");
  EXPECT_GT(b["segments"].get<int>(), 0) << b.dump();
  EXPECT_LE(b["started_ms"].get<std::int64_t>(), now_ - 2000) << "started as the clock reads now";
  EXPECT_GE(b["started_ms"].get<std::int64_t>(), now_ - 4000);
  advance(3000);
  ASSERT_EQ(call("status")["status"]["benchmark"]["state"], "sent");
  set_clock(2 * kYear);
  advance(1000);
  set_clock(-2 * kYear);
  advance(1000);
  EXPECT_EQ(call("status")["status"]["benchmark"]["state"], "received");

  ASSERT_TRUE(call("status")["status"]["job"].is_object());
  set_clock(-kYear);
  advance(10'000);
  EXPECT_GE(call("status")["status"]["jobs_completed"].get<int>(), 1);

  call("pause", Json{{"minutes", 60}});
  advance(60'000);
  set_clock(-kYear);
  core_->tick(at());
  Json s = call("status");
  EXPECT_EQ(s["settings"]["paused_until_ms"].get<std::int64_t>() - now_, 59 * 60'000) << s.dump();
  set_clock(kYear / 2);
  advance(59 * 60'000 - 1000);
  EXPECT_EQ(call("status")["status"]["decision"]["reason"], "paused_by_user");
  advance(1000);
  s = call("status");
  EXPECT_EQ(s["status"]["decision"]["state"], "run") << s.dump();
  EXPECT_TRUE(s["settings"]["paused_until_ms"].is_null()) << "an ended pause: " << s.dump();
}

// Across a restart the times go on from what they had left, and a clock set back while the
// agent was stopped does not make them longer. A state of the earlier format, which holds
// only the moments, loads with its times bounded.
TEST_F(AgentCoreFlow, TimesLeftSurviveARestartWithTheClockSetBack) {
  constexpr std::int64_t kYear = 365LL * 86'400'000;
  make(Json{{"signin_delay_s", 0}, {"enroll_delay_s", 0}, {"job_seconds", 100}});
  sign_in_and_register();
  call("pause", Json{{"minutes", 60}});
  advance(10 * 60'000);
  const Json saved = core_->save();
  const std::int64_t paused_until = saved["settings"]["paused_until_ms"];

  pass(5 * 60'000);  // stopped for five minutes
  set_clock(-kYear);
  make(Json{{"signin_delay_s", 0}, {"enroll_delay_s", 0}, {"job_seconds", 100}});
  core_->load(saved, at());
  Json s = call("status");
  EXPECT_EQ(s["settings"]["paused_until_ms"].get<std::int64_t>() - now_, 50 * 60'000);
  EXPECT_EQ(s["status"]["decision"]["reason"], "paused_by_user");

  // The same clock, stopped for five minutes: the wall clock counts them.
  set_clock(kYear);
  make(Json{{"signin_delay_s", 0}, {"enroll_delay_s", 0}, {"job_seconds", 100}});
  core_->load(saved, at());
  EXPECT_EQ(call("status")["settings"]["paused_until_ms"], paused_until);

  // The earlier format: a pause a year ahead lasts at most the longest pause there is.
  Json earlier = saved;
  earlier.erase("pause_left_ms");
  earlier["settings"]["paused_until_ms"] = now_ + kYear;
  make(Json::object());
  core_->load(earlier, at());
  EXPECT_EQ(call("status")["settings"]["paused_until_ms"].get<std::int64_t>() - now_,
            7 * 86'400'000);
}

// A suspended machine does no work: a gap in the steps longer than a step (20 s here) counts
// as one step of 5 s, for the work time, the benchmark and the job, and the benchmark's
// start moves on by the time that was not counted, so that the page's progress from
// `started_ms` is the agent's own.
TEST_F(AgentCoreFlow, ASuspendIsNotWork) {
  make(Json{{"signin_delay_s", 0},
            {"enroll_delay_s", 0},
            {"job_seconds", 20},
            {"benchmark_seconds", 30},
            {"benchmark_receipt_s", 0}});
  sign_in_and_register();
  call("settings.set", Json{{"mode", "always_on"}});
  advance(3000);
  Json s = call("status");
  ASSERT_EQ(s["status"]["benchmark"]["state"], "running") << s.dump();
  const std::int64_t started = s["status"]["benchmark"]["started_ms"];
  const std::int64_t worked = s["worked_today_s"];
  pass(20'000);
  s = call("status");
  EXPECT_EQ(s["worked_today_s"], worked + 5) << s.dump();
  EXPECT_EQ(s["status"]["benchmark"]["started_ms"], started + 15'000) << s.dump();
  EXPECT_EQ(now_ - s["status"]["benchmark"]["started_ms"].get<std::int64_t>(),
            s["worked_today_s"].get<std::int64_t>() * 1000)
      << "the page's progress is the agent's";

  advance(30'000);
  s = call("status");
  ASSERT_EQ(s["status"]["benchmark"]["state"], "received") << s.dump();
  ASSERT_TRUE(s["status"]["job"].is_object()) << s.dump();
  // The job's own time: 2 s, then a suspend of 20 s that counts as 5.
  const std::int64_t run = core_->save()["job"]["run_ms"];
  ASSERT_LT(run, 10'000);
  advance(2000);
  pass(20'000);
  s = call("status");
  EXPECT_TRUE(s["status"]["job"].is_object()) << s.dump();
  EXPECT_EQ(core_->save()["job"]["run_ms"], run + 7000);
}

// A first benchmark that a pause of any kind stopped runs again before any job.
TEST_F(AgentCoreFlow, AFirstBenchmarkStoppedRunsAgainBeforeAnyJob) {
  struct Stop {
    const char* name;
    Json stop_method;
    Json stop_params;
    Json resume_method;
    Json resume_params;
  };
  const Stop stops[] = {
      {"a local pause", "pause", Json{{"minutes", 1}}, "resume", nullptr},
      {"the account's pause", "device.control", Json{{"action", "pause"}}, "device.control",
       Json{{"action", "resume"}}},
  };
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.name);
    make(Json{{"signin_delay_s", 0},
              {"enroll_delay_s", 0},
              {"job_seconds", 10},
              {"benchmark_seconds", 30}});
    sign_in_and_register();
    call("settings.set", Json{{"mode", "always_on"}});
    advance(3000);
    ASSERT_EQ(call("status")["status"]["benchmark"]["state"], "running");
    call(stop.stop_method.get<std::string>(), stop.stop_params);
    advance(1000);
    Json s = call("status");
    EXPECT_EQ(s["status"]["benchmark"]["state"], "stopped") << s.dump();
    call(stop.resume_method.get<std::string>(), stop.resume_params);
    advance(2000);
    s = call("status");
    EXPECT_TRUE(s["status"]["job"].is_null()) << s.dump();
    EXPECT_EQ(s["status"]["benchmark"]["state"], "running") << s.dump();
    advance(30'000);
    s = call("status");
    EXPECT_EQ(s["performance"].size(), 1U) << s.dump();
    EXPECT_TRUE(s["status"]["job"].is_object()) << s.dump();
  }
}

// A sign-in's approval keeps its delay across a restart after the clock was set forward
// while the agent ran: the network's moments followed the clock.
TEST_F(AgentCoreFlow, TheApprovalDelayKeepsItsLengthAcrossARestart) {
  make(Json{{"signin_delay_s", 120}});
  call("signin.start");
  advance(10'000);
  set_clock(60'000);
  core_->tick(at());
  const Json saved = core_->save();
  pass(1000);
  make(Json{{"signin_delay_s", 120}});
  core_->load(saved, at());
  advance(108'000);
  EXPECT_FALSE(call("status")["signed_in"].get<bool>()) << "approved early";
  advance(2000);
  EXPECT_TRUE(call("status")["signed_in"].get<bool>());
}

// The network's state reads both ways: what this version adds (the times left, the other
// weeks) are members of their own, so a state without them (of the earlier format, or
// written again by an agent of it) loads without a note, with the same totals, and the
// members of the earlier format hold what an agent of it reads.
TEST_F(AgentCoreFlow, TheNetworksStateReadsBothWays) {
  const Json scenario{{"signin_delay_s", 0},
                      {"enroll_delay_s", 0},
                      {"job_seconds", 5},
                      {"benchmark_seconds", 1},
                      {"benchmark_receipt_s", 0}};
  make(scenario);
  sign_in_and_register();
  call("settings.set", Json{{"mode", "always_on"}});
  advance(20'000);
  const Json earnings = call("earnings");
  ASSERT_NE(earnings["this_week_verified_usd"], "0") << earnings.dump();
  ASSERT_EQ(earnings["probation"]["active"], true) << earnings.dump();
  const Json saved = core_->save();
  EXPECT_EQ(saved["network"]["week"], local_week_of(now_));
  EXPECT_EQ(usd_text(saved["network"]["week_verified"].get<std::int64_t>()),
            earnings["this_week_verified_usd"]);
  EXPECT_EQ(saved["network"]["registered"].begin().value()["registered_ms"].type(),
            Json(now_).type());

  Json earlier = saved;
  earlier["network"].erase("time_left");
  earlier["network"].erase("other_weeks");
  for (const Json* state : std::initializer_list<const Json*>{&saved, &earlier}) {
    make(scenario);
    EXPECT_EQ(core_->load(*state, at()), std::vector<std::string>{});
    EXPECT_EQ(call("earnings"), earnings);
  }
}

// The week's verified total is what was credited in that week: every job of the week adds
// to it, and a new week starts from nothing while the totals keep all.
TEST_F(AgentCoreFlow, TheWeeksTotalIsWhatItsJobsWereCredited) {
  make(Json{{"signin_delay_s", 0},
            {"enroll_delay_s", 0},
            {"job_seconds", 5},
            {"benchmark_seconds", 1},
            {"benchmark_receipt_s", 0}});
  sign_in_and_register();
  call("settings.set", Json{{"mode", "always_on"}});
  // Nothing is paid out here, so everything credited stands in these two totals.
  const auto credited = [this] {
    const Json totals = call("earnings")["totals"];
    return *parse_usd(totals["pending"].get<std::string>()) +
           *parse_usd(totals["in_escrow"].get<std::string>());
  };
  const auto week_total = [this] {
    return *parse_usd(call("earnings")["this_week_verified_usd"].get<std::string>());
  };
  const Nano before = credited();
  advance(30'000);
  const Nano first_week = credited() - before;
  const Nano one_job = scale(scenario_.job_reward, std::llround(scenario_.multiplier * 1000), 1000);
  ASSERT_GE(first_week, 3 * one_job) << "three jobs or more in the first week";
  EXPECT_EQ(week_total(), first_week);

  // A week on, without a step between: the job under way ends at this moment, in the new week.
  go_to(now_ + 7 * 86'400'000LL);
  const Nano earlier_weeks = before + first_week;
  EXPECT_EQ(week_total(), credited() - earlier_weeks) << "a new week";
  advance(30'000);
  ASSERT_GE(credited() - earlier_weeks, 3 * one_job);
  EXPECT_EQ(week_total(), credited() - earlier_weeks) << "the new week counts only its own jobs";
}

// A sign-in read back from a state is shown as expiring when it does expire, also from a
// state of the earlier format written with the clock a year ahead.
TEST_F(AgentCoreFlow, TheShownExpiryOfASigninIsTheRealOne) {
  constexpr std::int64_t kYear = 365LL * 86'400'000;
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "the earlier format, a year ahead" : "this format");
    make(Json{{"signin_delay_s", 3600}});
    call("signin.start");
    advance(60'000);
    Json saved = core_->save();
    if (earlier) {
      saved["signin"].erase("expires_in_ms");
      saved["network"].erase("time_left");
      saved["signin"]["expires_at_ms"] =
          saved["signin"]["expires_at_ms"].get<std::int64_t>() + kYear;
      for (auto& [code, grant] : saved["network"]["grants"].items()) {
        for (const char* key : {"started_ms", "expires_at_ms"})
          grant[key] = grant[key].get<std::int64_t>() + kYear;
      }
    }
    pass(1000);
    make(Json{{"signin_delay_s", 3600}});
    core_->load(saved, at());
    const std::int64_t shown = call("signin.status")["expires_at_ms"];
    EXPECT_LE(shown - now_, 10 * 60'000);
    go_to(shown - 1000);
    core_->tick(at());
    EXPECT_EQ(call("signin.status")["state"], "pending");
    go_to(shown);
    core_->tick(at());
    EXPECT_EQ(call("signin.status")["code"], "signin_expired");
  }
}

// The kept status text is always the text of the status as it is now. After a change
// through each kind of method, through the ticks and through the time alone (a request
// every 7 ms), the kept answer is the text that a fresh build gives at the same moment.
class KeptStatus : public AgentCoreFlow {
 protected:
  // False, with a failure naming the step, when the kept text is stale. The work is first
  // moved on until it rests at this moment, as a request's own steps may leave it one step
  // short (a benchmark started is measured at its next step), so that the kept answer and
  // the fresh one are of the same state.
  bool check(const std::string& after) {
    for (int i = 0; i < 3; ++i)
      core_->tick(at());
    auto kept = core_->status_text(nullptr, at());
    if (!kept) {
      ADD_FAILURE() << kept.error().text;
      return false;
    }
    const std::string text(kept.value());
    const std::string fresh = shared::to_compact_json(call("status"));
    EXPECT_EQ(text, fresh) << "after " << after << ", " << now_ - kStart << " ms from the start";
    return text == fresh;
  }
  bool walk(std::int64_t ms, const std::string& during) {
    for (std::int64_t t = 0; t < ms; t += 7) {
      pass(7);
      if (!check(during)) return false;
    }
    return true;
  }
  bool after_call(std::string_view method, Json params = nullptr) {
    (void)core_->handle(method, params, at());
    return check(std::string(method));
  }
};

TEST_F(KeptStatus, ChangesThroughEveryKindOfMethodAndTickShowAtOnce) {
  make(Json{{"signin_delay_s", 1.5},
            {"enroll_delay_s", 1.5},
            {"job_seconds", 3},
            {"benchmark_seconds", 4},
            {"benchmark_receipt_s", 1.2}});
  ASSERT_TRUE(check("the start"));
  ASSERT_TRUE(after_call("signin.start"));
  ASSERT_TRUE(walk(1600, "the sign-in's approval"));
  ASSERT_EQ(call("status")["signed_in"], true);
  const Json sha = call("hw_consent.get")["text_sha256"];
  ASSERT_TRUE(after_call("hw_consent.set", Json{{"accept", false}, {"text_sha256", sha}}));
  ASSERT_TRUE(after_call("hw_consent.set", Json{{"accept", true}, {"text_sha256", sha}}));
  ASSERT_TRUE(after_call("enroll", Json{{"replaces_device_id", nullptr}}));
  ASSERT_TRUE(walk(1600, "the registration"));
  ASSERT_TRUE(walk(12'000, "connecting, the benchmark, its receipt and jobs"));
  const Json s = call("status");
  ASSERT_EQ(s["status"]["benchmark"]["state"], "received") << s.dump();
  ASSERT_GT(s["status"]["jobs_completed"].get<int>(), 0) << s.dump();
  ASSERT_TRUE(after_call("settings.set", Json{{"mode", "scheduled"}}));
  ASSERT_TRUE(after_call("settings.set", Json{{"mode", "always_on"}, {"daily_cap_hours", 0.005}}));
  ASSERT_TRUE(walk(19'000, "work up to the daily cap"));
  ASSERT_EQ(call("status")["status"]["decision"]["reason"], "daily_cap_reached");
  ASSERT_TRUE(
      after_call("settings.set", Json{{"mode", "always_on"}, {"daily_cap_hours", nullptr}}));
  ASSERT_TRUE(after_call("pause", Json{{"minutes", 0.05}}));
  ASSERT_TRUE(walk(3100, "the pause's end"));
  ASSERT_TRUE(after_call("pause", Json{{"minutes", 10}}));
  ASSERT_TRUE(after_call("resume"));
  ASSERT_TRUE(after_call("pause", Json{{"minutes", -1}}));  // refused
  ASSERT_TRUE(after_call("benchmark.now", Json{{"enabled", true}}));
  ASSERT_TRUE(walk(500, "a benchmark asked for"));
  ASSERT_TRUE(after_call("device.control", Json{{"action", "pause"}}));
  ASSERT_TRUE(walk(100, "the account's pause"));
  ASSERT_TRUE(after_call("device.control", Json{{"action", "resume"}}));
  ASSERT_TRUE(after_call("reconnect"));
  ASSERT_TRUE(walk(1600, "reconnecting"));
  ASSERT_TRUE(after_call("identity.repair"));
  ASSERT_TRUE(after_call("recovery.prove", Json{{"code", "ABCD-1234"}}));
  for (const char* method :
       {"settings.get", "signin.status", "device", "estimate", "earnings", "wallets"}) {
    ASSERT_TRUE(after_call(method));
  }
  pass(86'400'000);  // the next day: the day's work time starts again
  ASSERT_TRUE(check("a new day"));
  ASSERT_TRUE(walk(100, "the new day"));
  core_->load(core_->save(), at());
  ASSERT_TRUE(check("a load"));
  ASSERT_TRUE(after_call("device.control", Json{{"action", "self_revoke"}, {"confirm", "remove"}}));
  ASSERT_TRUE(after_call("enroll", Json{{"replaces_device_id", nullptr}}));
  ASSERT_TRUE(after_call("enroll.cancel"));
  ASSERT_TRUE(after_call("signout"));
  ASSERT_TRUE(after_call("signin.start"));
  ASSERT_TRUE(after_call("signin.reset"));
  ASSERT_TRUE(after_call("settings.set", Json{{"kept", 1}}));
  ASSERT_TRUE(after_call("settings.set", Json{{"kept", 1.0}}));
}

// What only the time changes, each at a moment that no other reason to build the answer
// again falls on (nothing else changes while signed out; the sensor was last read well
// before): the end of a local pause, the local minute of a schedule, the next reading of
// the sensor.
TEST_F(KeptStatus, TheTimeAloneShowsAtOnce) {
  make(Json::object());
  const auto walk_across = [&](std::int64_t moment, const std::string& what) {
    go_to(moment - 600);  // the sensor is read here, next at moment + 400
    for (; now_ < moment + 20; pass(1)) {
      if (!check(what)) return false;
    }
    return true;
  };
  go_to((now_ / 1000 + 5) * 1000 + 500);
  ASSERT_TRUE(after_call("pause", Json{{"minutes", 0.05}}));
  const std::int64_t pause_end = now_ + 3000;  // mid-second
  ASSERT_TRUE(walk_across(pause_end, "the end of the pause"));
  ASSERT_EQ(call("status")["status"]["decision"]["state"], "run");

  std::int64_t minute = (now_ / 1000 + 3) * 1000;
  const int this_minute = local_time_of(minute).minute;
  while (local_time_of(minute).minute == this_minute)
    minute += 1000;
  ASSERT_TRUE(after_call("settings.set",
                         Json{{"mode", "scheduled"},
                              {"schedule", Json::array({Json{{"days", 127},
                                                             {"start_min", this_minute},
                                                             {"end_min", this_minute + 1}}})}}));
  ASSERT_TRUE(walk_across(minute, "the end of a scheduled window"));
  ASSERT_EQ(call("status")["status"]["decision"]["reason"], "outside_schedule");

  ASSERT_TRUE(after_call("settings.set", Json{{"mode", "always_on"}, {"schedule", Json::array()}}));
  go_to((now_ / 1000 + 5) * 1000 + 300);
  ASSERT_TRUE(check("a reading of the sensor"));
  temperature_ = 95;  // read again 1000 ms after the last reading, mid-second
  for (const std::int64_t end = now_ + 1020; now_ < end; pass(1)) {
    ASSERT_TRUE(check("a hot reading of the sensor"));
  }
  ASSERT_EQ(call("status")["status"]["decision"]["reason"], "thermal");
}

// The network's promise that its link reads the same until a moment holds at every
// millisecond: offline with a count of seconds to the next attempt, a reconnect bringing
// it forward, the connecting phase and the end of the offline period.
TEST(PilotLink, ReadsTheSameUntilTheMomentItGives) {
  auto scenario = parse_scenario(Json{{"offline_for_s", 6.5}, {"reconnect_in_s", 2}});
  ASSERT_TRUE(scenario);
  PilotNetwork network(scenario.value(), Moment{kStart, kBoot});
  DeviceContext device;
  device.account_id = "acct";
  device.device_id = "dev";
  const auto text_of_link = [](const LinkState& l) {
    return l.connection + "/" + (l.reconnect_in_s ? std::to_string(*l.reconnect_in_s) : "-") + "/" +
           l.last_error + "/" + l.notices.dump() + "/" + (l.may_work ? "works" : "waits");
  };
  std::int64_t promised_until = kStart;
  std::string promised;
  int changes = 0;
  for (std::int64_t now = kStart; now < kStart + 9000; ++now) {
    if (now == kStart + 3333) {
      network.reconnect(Moment{now, now - kStart + kBoot});
      promised_until = now;  // a call to the network ends the promise
    }
    const LinkState link = network.link(device, Moment{now, now - kStart + kBoot});
    const std::string text = text_of_link(link);
    if (now < promised_until) {
      ASSERT_EQ(text, promised) << "at " << now - kStart << " ms, promised until "
                                << promised_until - kStart;
      continue;
    }
    ASSERT_GT(link.same_until_ms, now);
    changes += text != promised;
    promised = text;
    promised_until = link.same_until_ms;
  }
  EXPECT_GE(changes, 6) << "the count, the connecting phase and the end of the offline period";
  EXPECT_EQ(
      promised,
      "connected/-//"
      "{\"paused_by\":null,\"recovery_in_progress\":false,\"reverify_required\":false}/works");
}

// Offline: the count of seconds to the next attempt, a reconnect bringing it forward, the
// connecting phase and the end of the offline period all show in the very next answer.
TEST_F(KeptStatus, TheLinksOwnMomentsShowAtOnce) {
  make(Json{
      {"signin_delay_s", 0}, {"enroll_delay_s", 0}, {"offline_for_s", 6.5}, {"reconnect_in_s", 2}});
  sign_in_and_register();
  ASSERT_TRUE(check("the registration"));
  ASSERT_TRUE(walk(2300, "connecting while offline"));
  ASSERT_EQ(call("status")["status"]["connection"], "offline");
  ASSERT_TRUE(after_call("reconnect"));
  ASSERT_TRUE(walk(6000, "reconnecting and the end of the offline period"));
  ASSERT_EQ(call("status")["status"]["connection"], "connected");
}

// The sensors are read at most once a second of elapsed time, whatever the wall clock does:
// set back or forward at every request, it neither makes them read more often nor keeps a
// reading for longer.
TEST_F(AgentCoreFlow, TheSensorsAreReadOnceASecondWhateverTheWallClockDoes) {
  make(Json::object());
  for (const std::int64_t step : {std::int64_t{-1}, std::int64_t{-5000}, std::int64_t{5000}}) {
    SCOPED_TRACE(step);
    pass(1000);
    call("status");
    const int before = readings_;
    for (int i = 0; i < 50; ++i) {
      set_clock(step);
      call("status");
    }
    EXPECT_EQ(readings_, before) << "no elapsed time passed";
    pass(1000);
    call("status");
    EXPECT_EQ(readings_, before + 1);
  }
  // A hot reading shows a second of elapsed time after the last, with the clock set back.
  temperature_ = 95;
  set_clock(-60'000);
  pass(999);
  EXPECT_EQ(call("status")["status"]["decision"]["state"], "run");
  pass(1);
  EXPECT_EQ(call("status")["status"]["decision"]["reason"], "thermal");
}

// The state file of a fully worked-up agent, byte for byte, against the fixtures in
// agent/tests/fixtures: what save() writes and what load() takes back, so that a change
// of how the state is kept in memory cannot change the file (load() is also the undo of a
// failed save). Set BRENVO_WRITE_FIXTURES=1 to write the fixtures anew from this build.
class StateFixture : public AgentCoreFlow {
 protected:
  void SetUp() override {
    AgentCoreFlow::SetUp();
    // The local day and week are part of the state: the fixtures are of UTC.
    if (const char* tz = std::getenv("TZ")) old_tz_ = tz;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (old_tz_) {
      ::setenv("TZ", old_tz_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  static std::string path_of(const std::string& name) {
    return std::string(AGENT_FIXTURES_DIR) + "/" + name;
  }
  // The state file's bytes, with this machine's name (the device's name) as a fixed one.
  std::string file_bytes() const {
    std::string text = shared::to_compact_json(core_->save());
    const std::string host = shared::to_compact_json(Json(machine_name()));
    const std::string fixed = shared::to_compact_json(Json("Test computer"));
    for (auto at = text.find(host); at != std::string::npos; at = text.find(host, at)) {
      text.replace(at, host.size(), fixed);
      at += fixed.size();
    }
    return text;
  }
  // The fixture's text: the state file's record with every value on a line of its own, so that
  // a changed value shows as its own line of the diff.
  static std::string readable(const std::string& compact) {
    return Json::parse(compact).dump(2) + "\n";
  }
  // Compares the state file with the fixture `name`, then loads the fixture into a fresh
  // core and saves it again: both byte for byte in the state file's own compact form.
  void check(const std::string& name, const Json& scenario) {
    const std::string path = path_of(name);
    const std::string saved = file_bytes();
    if (const char* write = std::getenv("BRENVO_WRITE_FIXTURES");
        write && std::string(write) == "1") {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << readable(saved);
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path << " is missing: run with BRENVO_WRITE_FIXTURES=1";
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(readable(saved), bytes.str()) << name << ": save() no longer writes the fixture";
    auto state = parse_state(bytes.str());
    ASSERT_TRUE(state) << state.error().text;
    const std::string fixture = shared::to_compact_json(state.value());
    EXPECT_EQ(saved, fixture) << name << ": the state file is not the fixture's record";

    make(scenario);
    EXPECT_EQ(core_->load(state.value(), at()), std::vector<std::string>{}) << name;
    EXPECT_EQ(shared::to_compact_json(core_->save()), fixture)
        << name << ": load() then save() does not give the same file";
  }

  std::optional<std::string> old_tz_;
};

TEST_F(StateFixture, AWorkedUpStateIsSavedAndLoadedByteForByte) {
  const Json scenario{{"signin_delay_s", 0},      {"enroll_delay_s", 0},
                      {"job_seconds", 30},        {"benchmark_seconds", 5},
                      {"benchmark_receipt_s", 2}, {"job_reward_usd", "0.1"},
                      {"multiplier", 1.5}};
  make(scenario);
  sign_in_and_register();
  call("settings.set",
       Json{{"mode", "always_on"},
            {"power_pct", 70},
            {"daily_cap_hours", 20},
            {"schedule", Json::array({Json{{"days", 31}, {"start_min", 480}, {"end_min", 1020}}})},
            {"kept_as_sent", Json{{"a", Json::array({1, "b"})}}}});
  // Three local days of work: the first benchmark, received, and jobs done.
  for (int day = 0; day < 3; ++day) {
    if (day > 0) {
      go_to(kStart + day * 86'400'000);
      core_->tick(at());
    }
    advance(75'000);
  }
  call("benchmark.now", Json{{"enabled", true}});
  // A benchmark asked for, sent and received, then a job, half done.
  const auto next_job = [&] {
    const Json s = call("status");
    return s["performance"].size() >= 2 && s["status"]["job"].is_object() &&
           s["status"]["benchmark"]["state"] == "received";
  };
  for (int i = 0; i < 100 && !next_job(); ++i)
    advance(1000);
  advance(12'000);
  ASSERT_TRUE(call("status")["status"]["job"].is_object()) << call("status").dump();
  ASSERT_GE(core_->save()["performance"].size(), 2U);
  ASSERT_EQ(core_->save()["worked"]["other_days"].size(), 2U);
  check("state-working.json", scenario);

  // Then, from the state loaded back: paused, with a benchmark asked for that runs through
  // the pause, half way.
  call("pause", Json{{"minutes", 90}});
  call("benchmark.now", Json{{"enabled", true}});
  advance(2000);
  const Json s = call("status");
  ASSERT_EQ(s["status"]["benchmark"]["state"], "running") << s.dump();
  ASSERT_TRUE(s["settings"]["paused_until_ms"].is_number());
  check("state-paused.json", scenario);
}

}  // namespace
}  // namespace brenvo::agent
