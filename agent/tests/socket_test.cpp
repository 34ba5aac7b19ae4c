// The real quor-core through its real socket: answers, the setup walk, many clients at
// once, hostile lines, restarts, a kill in the middle of writing, a second agent and a
// client under another user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include "agent_process.hpp"
#include "agent_steps.hpp"
#include "shared/text.hpp"

namespace brenvo::agent {
namespace {

using testing::accept_consent;
using testing::AgentProcess;
using testing::Json;
using testing::quick;
using testing::register_device;
using testing::sign_in;
using testing::wait_for;

bool is_usd(const Json& v) {
  static const std::regex kUsd("-?(0|[1-9][0-9]*)(\\.[0-9]{1,9})?");
  return v.is_string() && std::regex_match(v.get<std::string>(), kUsd);
}

std::string error_of(const AgentProcess& agent, const std::string& method, const Json& params) {
  auto r = agent.call(method, params);
  if (!r) return "(no answer)";
  EXPECT_EQ((*r)["ok"], false) << method;
  return r->value("error", std::string("(no error text)"));
}

TEST(AgentSocket, EveryMethodAnswersItsRecord) {
  AgentProcess agent(quick({{"benchmark_seconds", 1}, {"job_seconds", 2}}));
  ASSERT_TRUE(agent.start());
  register_device(agent);

  const Json s = agent.result("status");
  for (const char* key : {"status", "settings", "signin", "hardware", "build", "links"}) {
    EXPECT_TRUE(s[key].is_object()) << key;
  }
  EXPECT_TRUE(s["signed_in"].is_boolean());
  EXPECT_TRUE(s["device_id"].is_string());
  EXPECT_TRUE(s["hw_consent"].is_string());
  EXPECT_TRUE(s["trust_ceiling"].is_string());
  EXPECT_TRUE(s["key_storage"].is_string());
  EXPECT_TRUE(s["worked_today_s"].is_number_integer());
  EXPECT_TRUE(s["performance"].is_array());
  EXPECT_TRUE(s["version"].is_string());
  EXPECT_TRUE(s["build"]["dev_build"].is_boolean());
  EXPECT_EQ(s["pilot"], true);
  EXPECT_EQ(s["environment"], "pilot");
  EXPECT_FALSE(s.contains("error"));
  const Json& st = s["status"];
  EXPECT_TRUE(st["connection"].is_string());
  EXPECT_TRUE(st["decision"]["state"].is_string());
  for (const char* key : {"paused_by", "recovery_in_progress", "reverify_required"}) {
    EXPECT_TRUE(st["notices"].contains(key)) << key;
  }
  EXPECT_TRUE(st["jobs_completed"].is_number_integer());
  EXPECT_TRUE(st["jobs_abandoned"].is_number_integer());
  for (const char* key : {"reconnect_in_s", "job", "benchmark", "last_error", "backend"}) {
    EXPECT_TRUE(st.contains(key)) << key;
  }
  const std::vector<std::string> kinds = {"earn",      "trust",          "wallet",
                                          "verify",    "devices",        "recover",
                                          "dashboard", "acceptable_use", "contributor_agreement"};
  EXPECT_EQ(s["links"].size(), kinds.size());
  for (const auto& kind : kinds) {
    ASSERT_TRUE(s["links"][kind].is_string()) << kind;
    EXPECT_TRUE(s["links"][kind].get<std::string>().starts_with("https://")) << kind;
    EXPECT_NE(s["links"][kind].get<std::string>().find(".example/"), std::string::npos);
  }
  EXPECT_TRUE(s["hardware"]["cpu"].is_string() || !s["hardware"].contains("cpu"));
  if (s["hardware"].contains("ram_mb")) {
    EXPECT_GT(s["hardware"]["ram_mb"].get<int>(), 0);
  }

  // The simulated work shows up: a benchmark first, then jobs.
  const Json later = wait_for(agent, [](const Json& snap) {
    return snap["status"]["job"].is_object() && !snap["performance"].empty();
  });
  EXPECT_EQ(later["status"]["connection"], "connected");
  EXPECT_TRUE(later["status"]["job"]["model_id"].is_string());
  ASSERT_FALSE(later["performance"].empty());
  const Json& entry = later["performance"][0];
  EXPECT_TRUE(entry["model_id"].is_string());
  EXPECT_GT(entry["measured"]["per_second"].get<double>(), 0);
  EXPECT_TRUE(entry["finished_ms"].is_number_integer());
  EXPECT_TRUE(later["status"]["benchmark"]["started_ms"].is_number_integer());
  EXPECT_TRUE(later["status"]["benchmark"]["duration_s"].is_number());

  const Json settings = agent.result("settings.get");
  EXPECT_EQ(settings, later["settings"]);

  const Json consent = agent.result("hw_consent.get");
  for (const char* key : {"text", "version", "text_sha256", "refused_message"}) {
    EXPECT_TRUE(consent[key].is_string()) << key;
  }
  EXPECT_EQ(consent["text_sha256"].get<std::string>().size(), 64U);

  const Json estimate = agent.result("estimate");
  EXPECT_TRUE(is_usd(estimate["low_usd"]) && is_usd(estimate["high_usd"]));
  EXPECT_TRUE(is_usd(estimate["base"]["low_usd"]) && is_usd(estimate["base"]["high_usd"]));
  EXPECT_TRUE(estimate["multiplier"].is_number());
  EXPECT_TRUE(is_usd(estimate["assumptions"]["electricity_cost_usd"]));
  for (const char* key : {"electricity_usd_per_kwh", "avg_watts", "hours_per_day", "utilization"}) {
    EXPECT_TRUE(estimate["assumptions"][key].is_number()) << key;
  }

  const Json earnings = agent.result("earnings");
  for (const char* key :
       {"pending", "in_escrow", "in_review", "releasable", "sent", "clawed_back"}) {
    EXPECT_TRUE(is_usd(earnings["totals"][key])) << key;
  }
  EXPECT_TRUE(is_usd(earnings["this_week_verified_usd"]));
  EXPECT_TRUE(earnings["as_of"].is_string());
  EXPECT_TRUE(earnings["probation"]["active"].is_boolean());
  EXPECT_TRUE(earnings["probation"]["escrow_days"].is_number());
  EXPECT_TRUE(earnings["alerts"].is_array());

  const Json wallets = agent.result("wallets");
  ASSERT_TRUE(wallets["data"].is_array());
  ASSERT_FALSE(wallets["data"].empty());
  for (const char* key : {"chain", "address", "status"}) {
    EXPECT_TRUE(wallets["data"][0][key].is_string()) << key;
  }

  const Json device = agent.result("device");
  for (const char* key : {"name", "connection", "activity", "status", "tier"}) {
    EXPECT_TRUE(device[key].is_string()) << key;
  }
  EXPECT_TRUE(device.contains("paused_by"));
  EXPECT_TRUE(device["reliability"]["tier"].is_string());
  EXPECT_TRUE(device["reliability"]["benefits"]["bonus_pct"].is_number());
  EXPECT_TRUE(device["reliability"]["improve"].is_array());

  EXPECT_TRUE(agent.result("signin.status").is_object());
  EXPECT_TRUE(agent.result("recovery.prove", Json{{"code", " abcd-1234 "}})["message"].is_string());
  EXPECT_TRUE(agent.result("identity.repair")["message"].is_string());
  for (const auto& [method, params] :
       std::vector<std::pair<std::string, Json>>{{"reconnect", nullptr},
                                                 {"benchmark.now", Json{{"enabled", true}}},
                                                 {"pause", Json{{"minutes", 60}}},
                                                 {"resume", nullptr},
                                                 {"device.control", Json{{"action", "pause"}}},
                                                 {"device.control", Json{{"action", "resume"}}},
                                                 {"enroll.cancel", nullptr},
                                                 {"settings.set", settings}}) {
    auto r = agent.call(method, params);
    ASSERT_TRUE(r) << method;
    EXPECT_EQ((*r)["ok"], true) << method << ": " << r->dump();
  }
  // Unknown methods and bad params are named.
  EXPECT_NE(error_of(agent, "status.all", nullptr).find("status.all"), std::string::npos);
  EXPECT_NE(error_of(agent, "pause", Json{{"minutes", "60"}}).find("minutes"), std::string::npos);
  EXPECT_NE(error_of(agent, "benchmark.now", Json{{"enabled", 1}}).find("enabled"),
            std::string::npos);
  EXPECT_NE(error_of(agent, "device.control", Json{{"action", "explode"}}).find("action"),
            std::string::npos);
  EXPECT_NE(error_of(agent, "recovery.prove", Json{{"code", 5}}).find("code"), std::string::npos);
  EXPECT_NE(error_of(agent, "status", 5).find("status"), std::string::npos);
  // The device is removed at the end, with its confirmation.
  EXPECT_EQ(agent.result("device.control", Json{{"action", "self_revoke"}, {"confirm", "remove"}}),
            Json::object());
  EXPECT_TRUE(agent.result("status")["device_id"].is_null());
}

TEST(AgentSocket, SetupWalk) {
  AgentProcess agent(quick({{"signin_delay_s", 2}}));
  ASSERT_TRUE(agent.start());
  Json s = agent.result("status");
  EXPECT_EQ(s["status"]["connection"], "not_signed_in");
  EXPECT_FALSE(s["signed_in"].get<bool>());
  EXPECT_NE(error_of(agent, "enroll", Json{{"replaces_device_id", nullptr}}).find("Sign in"),
            std::string::npos);

  const Json pending = agent.result("signin.start");
  EXPECT_EQ(pending["state"], "pending");
  EXPECT_TRUE(std::regex_match(pending["user_code"].get<std::string>(),
                               std::regex("[A-Z0-9]{4}-[A-Z0-9]{4}")));
  const std::string uri = pending["verification_uri_complete"];
  EXPECT_TRUE(std::regex_match(uri, std::regex("https://[a-z.]+\\.example/.*")));
  EXPECT_NE(uri.find(pending["user_code"].get<std::string>()), std::string::npos);
  EXPECT_EQ(agent.result("signin.status")["verification_uri_complete"], uri)
      << "while the sign-in waits, signin.status gives its address";
  s = wait_for(agent, [](const Json& snap) { return snap["signed_in"] == true; });
  EXPECT_EQ(s["signin"]["state"], "consent_required");
  EXPECT_EQ(s["status"]["connection"], "not_enrolled");
  EXPECT_FALSE(agent.result("signin.status").contains("verification_uri_complete"));

  accept_consent(agent, false);
  s = agent.result("status");
  EXPECT_EQ(s["hw_consent"], "refused");
  EXPECT_EQ(s["signin"]["state"], "blocked");
  EXPECT_EQ(s["signin"]["code"], "consent_refused");
  EXPECT_EQ(s["signin"]["message"], agent.result("hw_consent.get")["refused_message"]);
  accept_consent(agent, true);
  EXPECT_EQ(agent.result("status")["signin"]["state"], "idle");

  EXPECT_EQ(agent.result("enroll", Json{{"replaces_device_id", nullptr}})["state"], "done");
  s = agent.result("status");
  EXPECT_TRUE(s["device_id"].is_string());
  EXPECT_EQ(s["signin"]["state"], "done");
  const Json device_id = s["device_id"];

  agent.result("signout");
  s = agent.result("status");
  EXPECT_FALSE(s["signed_in"].get<bool>());
  EXPECT_TRUE(s["device_id"].is_null());
  EXPECT_EQ(s["hw_consent"], "accepted") << "the consent belongs to the computer";

  // The account kept the registration: signing in to it again gives it back, across a
  // restart too.
  agent.stop();
  ASSERT_TRUE(agent.start());
  sign_in(agent);
  s = agent.result("status");
  EXPECT_EQ(s["device_id"], device_id) << s.dump();
  EXPECT_EQ(s["signin"]["state"], "done") << s.dump();
  agent.result("signin.reset");
  s = agent.result("status");
  EXPECT_FALSE(s["signed_in"].get<bool>());
  EXPECT_EQ(s["signin"]["state"], "idle");
}

TEST(AgentSocket, ReplaceBlockedAndCancel) {
  {
    AgentProcess agent(
        quick({{"replace_candidates", Json::array({Json{{"device_id", "dev_old_1"},
                                                        {"name", "Gaming PC"},
                                                        {"last_seen_day", "2026-10-02"}}})}}));
    ASSERT_TRUE(agent.start());
    sign_in(agent);
    accept_consent(agent);
    Json si = agent.result("enroll", Json{{"replaces_device_id", nullptr}});
    ASSERT_EQ(si["state"], "choose_replace");
    EXPECT_EQ(si["candidates"][0]["name"], "Gaming PC");
    EXPECT_EQ(agent.result("status")["signin"]["candidates"], si["candidates"]);
    si = agent.result("enroll", Json{{"replaces_device_id", "dev_unknown"}});
    EXPECT_EQ(si["state"], "blocked");
    EXPECT_EQ(si["code"], "replace_not_confirmed");
    agent.result("enroll", Json{{"replaces_device_id", "dev_old_1"}});
    EXPECT_EQ(agent.result("status")["device_id"], "dev_old_1");
  }
  {
    AgentProcess agent(quick({{"enroll_blocked", "device_limit"}, {"enroll_fail_times", 1}}));
    ASSERT_TRUE(agent.start());
    sign_in(agent);
    accept_consent(agent);
    const Json si = agent.result("enroll", Json{{"replaces_device_id", nullptr}});
    EXPECT_EQ(si["state"], "blocked");
    EXPECT_EQ(si["code"], "device_limit");
    EXPECT_FALSE(si["message"].get<std::string>().empty());
    EXPECT_EQ(agent.result("enroll", Json{{"replaces_device_id", nullptr}})["state"], "done")
        << "the second attempt goes through";
  }
  {
    AgentProcess agent(
        quick({{"enroll_delay_s", 600}, {"enroll_error", "no_answer"}, {"enroll_fail_times", 1}}));
    ASSERT_TRUE(agent.start());
    sign_in(agent);
    accept_consent(agent);
    Json si = agent.result("enroll", Json{{"replaces_device_id", nullptr}});
    EXPECT_EQ(si["state"], "error");
    EXPECT_EQ(si["code"], "no_answer");
    si = agent.result("enroll", Json{{"replaces_device_id", nullptr}});
    EXPECT_EQ(si["state"], "enrolling");
    EXPECT_EQ(agent.result("enroll.cancel")["state"], "idle");
    EXPECT_TRUE(agent.result("status")["device_id"].is_null());
  }
}

TEST(AgentSocket, SettingsRoundTripAndRefusals) {
  AgentProcess agent(quick());
  ASSERT_TRUE(agent.start());
  Json settings = agent.result("status")["settings"];
  settings["mode"] = "scheduled";
  settings["idle_minutes"] = 20;
  settings["temp_cap_c"] = 90;
  settings["daily_cap_hours"] = 7.5;
  settings["schedule"] = Json::array({Json{{"days", 31}, {"start_min", 1320}, {"end_min", 420}}});
  settings["page_only_member"] = Json{{"kept", true}};
  const Json stored = agent.result("settings.set", settings);
  EXPECT_EQ(stored, settings);
  EXPECT_EQ(agent.result("settings.get"), settings);
  EXPECT_EQ(agent.result("status")["settings"], settings);

  struct Bad {
    const char* member;
    Json value;
  };
  for (const Bad& bad : std::vector<Bad>{{"mode", "sometimes"},
                                         {"idle_minutes", 0},
                                         {"temp_cap_c", 95},
                                         {"power_pct", 150},
                                         {"daily_cap_hours", 30}}) {
    Json attempt = settings;
    attempt[bad.member] = bad.value;
    EXPECT_NE(error_of(agent, "settings.set", attempt).find(bad.member), std::string::npos)
        << bad.member;
  }
  EXPECT_EQ(agent.result("settings.get"), settings) << "a refused record changes nothing";
  EXPECT_FALSE(error_of(agent, "settings.set", "mode=always_on").empty());
}

TEST(AgentSocket, TwoHundredConcurrentConnections) {
  AgentProcess agent(quick());
  ASSERT_TRUE(agent.start());
  const std::string line = shared::encode_json_line(
      Json{{"id", 7}, {"method", "status"}, {"params", nullptr}, {"token", agent.token()}});
  std::vector<int> fds;
  for (int i = 0; i < 200; ++i) {
    const int fd = testing::connect_to(agent.socket_path());
    ASSERT_GE(fd, 0) << "connection " << i;
    fds.push_back(fd);
  }
  // Every connection is open before any request is sent.
  for (int fd : fds)
    ASSERT_TRUE(testing::send_all(fd, line));
  int answered = 0;
  for (int fd : fds) {
    auto answer = testing::read_to_end(fd);
    ::close(fd);
    if (!answer) continue;
    auto parsed = shared::parse_json(*answer);
    if (parsed && parsed.value()["ok"] == true && parsed.value()["id"] == 7) ++answered;
  }
  EXPECT_EQ(answered, 200);
}

// Many clients at once, two of them changing the settings and the others reading them
// through status and settings.get: every read shows each change answered before it was
// sent, and none that was not yet sent; at the end, every change is in the answers and
// on disk.
TEST(AgentSocket, ManyClientsMixingReadsAndChangesSeeEveryAnsweredChange) {
  AgentProcess agent(quick());
  ASSERT_TRUE(agent.start());
  const Json base = agent.result("settings.get");
  ASSERT_TRUE(base.is_object());
  constexpr int kChanges = 120;
  const std::vector<std::string> members = {"burst_a", "burst_b"};
  std::vector<std::atomic<int>> answered(members.size());
  std::atomic<int> done_writers{0};
  std::atomic<int> failures{0};
  std::atomic<int> reads{0};
  std::mutex base_mu;
  Json latest = base;  // the record with both writers' newest values, sent in turn
  std::vector<std::thread> clients;
  for (std::size_t w = 0; w < members.size(); ++w) {
    clients.emplace_back([&, w] {
      for (int v = 1; v <= kChanges; ++v) {
        // settings.set takes the whole record: the two writers take turns, or one would send
        // the other's member as it was before the other's newest change and undo it.
        std::lock_guard lock(base_mu);
        latest[members[w]] = v;
        auto r = agent.call("settings.set", latest);
        if (!r || (*r)["ok"] != true || (*r)["id"] != 1 || (*r)["result"][members[w]] != v) {
          ++failures;
          break;
        }
        answered[w] = v;
      }
      ++done_writers;
    });
  }
  for (int c = 0; c < 12; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; done_writers < static_cast<int>(members.size()) && i < 2000; ++i) {
        std::vector<int> floor;
        for (auto& a : answered)
          floor.push_back(a);
        const bool status = (c + i) % 2 == 0;
        auto r = agent.call(status ? "status" : "settings.get");
        if (!r || (*r)["ok"] != true || (*r)["id"] != 1) {
          ++failures;
          continue;
        }
        const Json& settings = status ? (*r)["result"]["settings"] : (*r)["result"];
        for (std::size_t w = 0; w < members.size(); ++w) {
          const int seen = settings.value(members[w], 0);
          // At most the one change that was on its way when the read was sent.
          if (seen < floor[w] || seen > answered[w] + 1) {
            ADD_FAILURE() << members[w] << " read " << seen << ", answered " << floor[w];
            ++failures;
          }
        }
        ++reads;
      }
    });
  }
  for (auto& t : clients)
    t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_GT(reads, 0);
  for (auto& a : answered)
    EXPECT_EQ(a, kChanges);
  const Json settings = agent.result("settings.get");
  EXPECT_EQ(agent.result("status")["settings"], settings);
  for (const auto& m : members)
    EXPECT_EQ(settings.value(m, 0), kChanges) << m;
  agent.stop(SIGTERM);
  ASSERT_TRUE(agent.start());
  EXPECT_EQ(agent.result("settings.get"), settings) << "every answered change is on disk";
}

TEST(AgentSocket, BadLinesAreAnsweredOrClosedWhileOthersAreServed) {
  AgentProcess agent(quick());
  ASSERT_TRUE(agent.start());
  const std::string token = agent.token();
  // A client that connects and says nothing holds up no one.
  const int silent = testing::connect_to(agent.socket_path());
  ASSERT_GE(silent, 0);

  struct Case {
    const char* name;
    std::string bytes;
    const char* error_contains;  // nullptr: a close without an answer is fine too
  };
  std::string garbage = "\xff\xfe\x00\x01 binary \x80\x81";
  garbage.push_back('\n');
  const std::vector<Case> cases = {
      {"not JSON", "hello agent\n", "not JSON"},
      {"not an object", "[1,2,3]\n", "JSON object"},
      {"binary garbage", garbage, "UTF-8"},
      {"missing token",
       R"({"id":1,"method":"status","params":null})"
       "\n",
       "token"},
      {"wrong token",
       R"({"id":1,"method":"status","params":null,"token":")" + std::string(64, 'a') + "\"}\n",
       "token"},
      {"token of the wrong type",
       R"({"id":1,"method":"status","params":null,"token":5})"
       "\n",
       "token"},
      {"no method", R"({"id":1,"params":null,"token":")" + token + "\"}\n", "method"},
      {"no line feed before the bound", std::string(1024 * 1024 + 16, 'x'), "longer"},
      {"two values", "{} {}\n", "not JSON"},
      {"a NUL byte after the request",
       R"({"id":1,"method":"status","params":null,"token":")" + token + "\"}" +
           std::string(1, '\0') + "junk\n",
       "not JSON: syntax error while parsing value"},
  };
  for (const auto& c : cases) {
    auto answer = agent.exchange(c.bytes);
    ASSERT_TRUE(answer) << c.name << ": the agent must answer or close, not hang";
    if (!answer->empty()) {
      auto parsed = shared::parse_json(*answer);
      ASSERT_TRUE(parsed) << c.name << ": " << *answer;
      EXPECT_EQ(parsed.value()["ok"], false) << c.name;
      EXPECT_NE(parsed.value().value("error", "").find(c.error_contains), std::string::npos)
          << c.name << ": " << *answer;
      EXPECT_EQ(answer->back(), '\n');
    }
    // And everyone else is still served.
    EXPECT_EQ(agent.call("status").value_or(Json())["ok"], true) << "after " << c.name;
  }
  // A line ending in CR LF is read like one ending in LF.
  auto crlf =
      agent.exchange(R"({"id":2,"method":"status","params":null,"token":")" + token + "\"}\r\n");
  ASSERT_TRUE(crlf);
  EXPECT_EQ(shared::parse_json(*crlf).value()["ok"], true);
  ::close(silent);
}

TEST(AgentSocket, FilesAreOwnerOnlyAndRestartKeepsTokenAndState) {
  AgentProcess agent(quick());
  ASSERT_TRUE(agent.start());
  struct stat st {};
  ASSERT_EQ(::stat((agent.data() + "/control.token").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  ASSERT_EQ(::stat(agent.socket_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  ASSERT_EQ(::stat(agent.runtime().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700U) << "the missing runtime folder is made owner-only";
  const std::string token = agent.token();
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}")));

  sign_in(agent);
  Json settings = agent.result("settings.get");
  settings["idle_minutes"] = 33;
  ASSERT_FALSE(agent.result("settings.set", settings).is_null());
  agent.result("pause", Json{{"minutes", 30}});
  EXPECT_EQ(WEXITSTATUS(agent.stop()), 0) << agent.log();
  EXPECT_NE(::access(agent.socket_path().c_str(), F_OK), 0) << "a clean stop removes the socket";

  ASSERT_TRUE(agent.start());
  EXPECT_EQ(agent.token(), token);
  const Json s = agent.result("status");
  EXPECT_EQ(s["settings"]["idle_minutes"], 33);
  EXPECT_TRUE(s["settings"]["paused_until_ms"].is_number());
  EXPECT_EQ(s["status"]["decision"]["reason"], "paused_by_user");
  EXPECT_TRUE(s["signed_in"].get<bool>());

  // A deleted token file comes back while the agent runs.
  ASSERT_EQ(::unlink((agent.data() + "/control.token").c_str()), 0);
  for (int i = 0; i < 2000 && agent.token().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(agent.token(), token);
}

// A hang-up, an interrupt or a quit from the terminal or the session ends the agent as
// SIGTERM does: its state saved, its socket removed, exit 0. Signals that mean nothing to
// it leave it serving.
TEST(AgentSocket, StraySignalsEndTheAgentCleanlyOrAreIgnored) {
  for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(::strsignal(sig));
    AgentProcess agent(quick());
    ASSERT_TRUE(agent.start()) << agent.log();
    Json settings = agent.result("settings.get");
    settings["idle_minutes"] = 41;
    ASSERT_FALSE(agent.result("settings.set", settings).is_null());
    const int status = agent.stop(sig);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "ended by the signal itself" : "exit status") << " " << status;
    EXPECT_NE(::access(agent.socket_path().c_str(), F_OK), 0) << "the socket file is removed";
    EXPECT_EQ(agent.log(), "");
    ASSERT_TRUE(agent.start()) << agent.log();
    EXPECT_EQ(agent.result("settings.get")["idle_minutes"], 41);
  }

  AgentProcess agent(quick());
  ASSERT_TRUE(agent.start()) << agent.log();
  for (const int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE}) {
    SCOPED_TRACE(::strsignal(sig));
    // A signal whose action is to end the process has ended it by the time kill returns:
    // an answer after it shows the signal was taken and left the agent running.
    ASSERT_EQ(::kill(agent.pid(), sig), 0);
    EXPECT_EQ(agent.call("status").value_or(Json())["ok"], true);
    EXPECT_FALSE(agent.ended());
  }
  EXPECT_EQ(agent.stop(), 0) << "ended by SIGTERM as usual";
  EXPECT_EQ(agent.log(), "");
}

// A stop that arrives while changes are being written: the writes in flight end before
// the serving loop is torn down, and the agent ends cleanly with its state whole.
TEST(AgentSocket, StopWhileChangesAreWrittenEndsCleanly) {
  for (int round = 0; round < 12; ++round) {
    AgentProcess agent(quick());
    ASSERT_TRUE(agent.start());
    const std::string token = agent.token();
    std::vector<int> sent;
    for (int i = 0; i < 24; ++i) {
      const int fd = testing::connect_to(agent.socket_path());
      ASSERT_GE(fd, 0);
      const Json req{
          {"id", i}, {"method", "pause"}, {"params", {{"minutes", 10 + i}}}, {"token", token}};
      ASSERT_TRUE(testing::send_all(fd, shared::encode_json_line(req)));
      sent.push_back(fd);
    }
    // Stopped once the first change is answered, while the others' saves are on their way.
    char first = 0;
    ASSERT_EQ(::recv(sent.front(), &first, 1, 0), 1);
    const int status = agent.stop();
    for (int fd : sent)
      ::close(fd);
    ASSERT_TRUE(WIFEXITED(status)) << "round " << round << ": " << agent.log();
    EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round << ": " << agent.log();
    auto state = platform::read_whole_file(agent.data() + "/state.json");
    ASSERT_TRUE(state.ok());
    EXPECT_TRUE(shared::parse_json(state.value()).ok()) << state.value();
  }
}

TEST(AgentSocket, KillDuringSettingsBurstLosesNothingAnswered) {
  AgentProcess agent(quick());
  ASSERT_TRUE(agent.start());
  const Json base = agent.result("settings.get");
  std::atomic<int> last_answered{0};
  std::atomic<std::int64_t> last_pause_until{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  // One client sets a member to rising values with settings.set; three others pause at
  // the same time, which changes another member. Only answered changes count.
  writers.emplace_back([&] {
    for (int v = 1; !stop && v <= 100000; ++v) {
      Json s = base;
      s["burst"] = v;
      auto r = agent.call("settings.set", s);
      if (!r || (*r)["ok"] != true) break;
      last_answered = v;
    }
  });
  for (int w = 0; w < 3; ++w) {
    writers.emplace_back([&] {
      for (int v = 1; !stop && v <= 100000; ++v) {
        auto r = agent.call("pause", Json{{"minutes", 60}});
        if (!r || (*r)["ok"] != true) break;
        const std::int64_t until = (*r)["result"]["paused_until_ms"];
        std::int64_t seen = last_pause_until;
        while (until > seen && !last_pause_until.compare_exchange_weak(seen, until)) {
        }
      }
    });
  }
  while (last_answered < 30)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  agent.stop(SIGKILL);
  stop = true;
  const int answered = last_answered;
  for (auto& t : writers)
    t.join();

  auto text = platform::read_whole_file(agent.data() + "/state.json");
  ASSERT_TRUE(text);
  auto state = shared::parse_json(text.value());
  ASSERT_TRUE(state) << "the state file is whole after a kill: " << state.error().text;
  ASSERT_TRUE(state.value()["settings"].is_object());
  // The socket file of the dead agent is still there; the next agent replaces it.
  EXPECT_EQ(::access(agent.socket_path().c_str(), F_OK), 0);
  ASSERT_TRUE(agent.start());
  const Json settings = agent.result("settings.get");
  ASSERT_TRUE(settings.contains("burst"));
  EXPECT_GE(settings["burst"].get<int>(), answered);
  EXPECT_GE(settings["paused_until_ms"].get<std::int64_t>(), last_pause_until.load());
}

// The socket file removed under a running agent is bound again while clients keep
// connecting to the old socket through a second name; the old accept loop must end with
// its own acceptor, never run on a freed one.
TEST(AgentSocket, RebindWhileClientsConnectThroughALink) {
  AgentProcess agent(quick({{"self_check_every_s", 0.02}}));
  ASSERT_TRUE(agent.start());
  const std::string link = agent.runtime() + "/linked.sock";
  const std::string line = shared::encode_json_line(
      Json{{"id", 1}, {"method", "status"}, {"params", nullptr}, {"token", agent.token()}});
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c) {
    clients.emplace_back([&] {
      while (!stop) {
        const int fd = testing::connect_to(link);
        if (fd < 0) continue;
        if (testing::send_all(fd, line)) (void)testing::read_to_end(fd);
        ::close(fd);
      }
    });
  }
  int rebinds = 0;
  bool alive = true;
  for (int round = 0; round < 60 && alive; ++round) {
    struct stat st {};
    if (::stat(agent.socket_path().c_str(), &st) != 0) break;
    ::unlink(link.c_str());
    if (::link(agent.socket_path().c_str(), link.c_str()) != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::unlink(agent.socket_path().c_str());
    // Wait for the agent to make the file again (a new socket, so a new inode).
    for (int i = 0; i < 2000 && alive; ++i) {
      struct stat now {};
      if (::stat(agent.socket_path().c_str(), &now) == 0 && now.st_ino != st.st_ino) {
        ++rebinds;
        break;
      }
      alive = ::waitpid(agent.pid(), nullptr, WNOHANG) == 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    alive = alive && ::waitpid(agent.pid(), nullptr, WNOHANG) == 0;
  }
  stop = true;
  for (auto& t : clients)
    t.join();
  ASSERT_TRUE(alive) << "the agent died after " << rebinds << " rebinds";
  EXPECT_EQ(rebinds, 60);
  EXPECT_EQ(agent.call("status").value_or(Json())["ok"], true);
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

bool has_name_starting(const std::string& folder, std::string_view prefix) {
  for (const auto& name : names_in(folder)) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

// A request that nests its id or params tens of thousands deep is refused as bad JSON,
// and the agent goes on serving.
TEST(AgentSocket, DeeplyNestedRequestsAreRefusedAndServingGoesOn) {
  AgentProcess agent(quick());
  ASSERT_TRUE(agent.start());
  const std::string deep = std::string(65'000, '[') + std::string(65'000, ']');
  const std::string token = agent.token();
  for (const std::string& line :
       {R"({"id":)" + deep + R"(,"method":"status","params":null,"token":")" + token + "\"}\n",
        R"({"id":1,"method":"settings.set","params":)" + deep + R"(,"token":")" + token +
            "\"}\n"}) {
    auto answer = agent.exchange(line);
    ASSERT_TRUE(answer && !answer->empty()) << "the agent must answer";
    auto parsed = shared::parse_json(*answer);
    ASSERT_TRUE(parsed) << *answer;
    EXPECT_EQ(parsed.value()["ok"], false);
    EXPECT_NE(parsed.value().value("error", "").find("nesting deeper than"), std::string::npos)
        << *answer;
    EXPECT_EQ(agent.call("status").value_or(Json())["ok"], true);
  }
}

// The one file in `folder` whose name starts with `prefix`; empty when there is none or more.
std::string only_name_starting(const std::string& folder, std::string_view prefix) {
  std::string found;
  for (const auto& name : names_in(folder)) {
    if (!name.starts_with(prefix)) continue;
    if (!found.empty()) return {};
    found = name;
  }
  return found;
}

// A state file the agent cannot take is set aside and the agent starts afresh, instead
// of failing at every start.
TEST(AgentSocket, UnreadableStateFilesAreSetAside) {
  enum class Kind { deep, link, fifo, nul, folder };
  struct Case {
    const char* name;
    Kind kind;
  };
  for (const Case c :
       {Case{"nested far too deep", Kind::deep}, Case{"a symbolic link", Kind::link},
        Case{"a FIFO, which no writer opens", Kind::fifo},
        Case{"a NUL byte and more after the object", Kind::nul}, Case{"a folder", Kind::folder}}) {
    AgentProcess agent(quick());
    const std::string state = agent.data() + "/state.json";
    const std::string elsewhere = agent.runtime() + "-state.json";
    const std::string good = R"({"format":1,"settings":{"idle_minutes":77}})";
    if (c.kind == Kind::link) {
      ASSERT_TRUE(platform::write_file_atomically(elsewhere, good).ok());
      ASSERT_EQ(::symlink(elsewhere.c_str(), state.c_str()), 0);
    } else if (c.kind == Kind::fifo) {
      ASSERT_EQ(::mkfifo(state.c_str(), 0600), 0);
    } else if (c.kind == Kind::folder) {
      ASSERT_EQ(::mkdir(state.c_str(), 0755), 0);
    } else if (c.kind == Kind::nul) {
      ASSERT_TRUE(
          platform::write_file_atomically(state, good + std::string(1, '\0') + R"({"x":1})").ok());
    } else {
      const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
      ASSERT_TRUE(platform::write_file_atomically(
                      state, R"({"format":1,"settings":{"idle_minutes":77,"kept":)" + deep + "}}")
                      .ok());
    }
    ASSERT_TRUE(agent.start()) << c.name << ": " << agent.log();
    EXPECT_NE(agent.result("settings.get")["idle_minutes"], 77) << c.name;
    EXPECT_TRUE(has_name_starting(agent.data(), "state.json.unreadable-")) << c.name;
    struct stat st {};
    const std::string kept = only_name_starting(agent.data(), "state.json.unreadable-");
    ASSERT_EQ(::lstat((agent.data() + "/" + kept).c_str(), &st), 0) << c.name;
    if (!S_ISLNK(st.st_mode)) {
      // Owner-only; a folder keeps the search bit that opening it needs.
      EXPECT_EQ(st.st_mode & 07777, S_ISDIR(st.st_mode) ? 0700U : 0600U) << c.name;
    }
    ASSERT_EQ(::lstat(state.c_str(), &st), 0) << c.name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name << ": a fresh state of the agent's own";
    if (c.kind == Kind::link) {
      EXPECT_EQ(platform::read_whole_file(elsewhere).value(), good)
          << "the link's target is untouched";
      ::unlink(elsewhere.c_str());
    }
  }
}

// A state file that the agent does not take as it stands (of another format, with members
// it cannot read, unreadable altogether) is kept byte for byte beside it, owner-only,
// under a name that says why, before the agent writes its own; one line says so.
TEST(AgentSocket, StateFilesNotTakenAsTheyStandAreKeptBesideThem) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* kept_as;
    const char* log;  // what the line on standard error says
    bool signed_in;   // what the agent took of it
  };
  const std::vector<Case> cases = {
      {"another format",
       R"({"format":2,"account_id":{"id":"acct_keep"},"device":{"id":"dev_keep","name":"PC"},)"
       R"("signin":{"state":"done"}})",
       "state.json.other-format-", "is of another format (2)", false},
      {"members of the wrong types",
       R"({"format":1,"account_id":12345,"device":{"id":["dev_keep"]},"settings":"always_on",)"
       R"("counters":{"jobs_completed":"41"},"signin":{"state":"done"}})",
       "state.json.unread-members-",
       "has members that could not be read (account_id, counters.jobs_completed, device.id, "
       "settings)",
       false},
      {"a number beyond its range",
       R"({"format":1,"account_id":"acct_keep","signin":{"state":"done"},)"
       R"("counters":{"jobs_completed":-5}})",
       "state.json.unread-members-", "(counters.jobs_completed)", true},
      {"not JSON", "{\"format\":1,", "state.json.unreadable-", "could not be read", false},
      {"bytes that are not UTF-8", "{\"v\xff", "state.json.unreadable-", "last read: '\"v\\xff'",
       false},
      {"a format of -0", R"({"format":-0,"account_id":"a","signin":{"state":"done"}})",
       "state.json.other-format-", "is of another format (0)", false},
  };
  for (const auto& c : cases) {
    AgentProcess agent(quick());
    const std::string state = agent.data() + "/state.json";
    ASSERT_TRUE(platform::write_file_atomically(state, c.bytes, 0644).ok());
    ASSERT_TRUE(agent.start()) << c.name << ": " << agent.log();
    const std::string kept = only_name_starting(agent.data(), c.kept_as);
    ASSERT_FALSE(kept.empty()) << c.name << ": "
                               << ::testing::PrintToString(names_in(agent.data()));
    EXPECT_EQ(platform::read_whole_file(agent.data() + "/" + kept).value(), c.bytes) << c.name;
    struct stat st {};
    ASSERT_EQ(::stat((agent.data() + "/" + kept).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600U) << c.name << ": the copy is owner-only";
    const std::string log = agent.log();
    EXPECT_NE(log.find(c.log), std::string::npos) << c.name << ": " << log;
    EXPECT_NE(log.find("kept as " + agent.data() + "/" + kept), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.name << ": " << log;
    EXPECT_TRUE(shared::is_valid_utf8(log)) << c.name << ": bytes of the file are escaped";
    EXPECT_EQ(agent.result("status")["signed_in"], c.signed_in) << c.name;
    // The agent's own state now stands in its place, and is taken at the next start as it is.
    auto now = platform::read_whole_file(state);
    ASSERT_TRUE(now) << c.name;
    EXPECT_NE(now.value(), c.bytes) << c.name;
    agent.stop();
    ASSERT_TRUE(agent.start()) << c.name;
    EXPECT_EQ(only_name_starting(agent.data(), c.kept_as), kept) << c.name << ": no second copy";
    EXPECT_EQ(agent.result("status")["signed_in"], c.signed_in) << c.name;
  }
}

// Puts `made` (what the test made beside it, on the same file system) in the place of `path`
// in one step, so that an agent that looks after `path` never finds it missing meanwhile and
// puts a file of its own there first. What stood at `path` is removed.
void put_in_place(const std::string& made, const std::string& path) {
  struct stat st {};
  ASSERT_EQ(::lstat(made.c_str(), &st), 0) << made;
  if (!S_ISDIR(st.st_mode)) {
    ASSERT_EQ(::rename(made.c_str(), path.c_str()), 0) << std::strerror(errno);
    return;
  }
  // Only a folder can be renamed over a folder: the two trade places, and the file goes.
  ASSERT_EQ(::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE), 0)
      << std::strerror(errno);
  ASSERT_EQ(::unlink(made.c_str()), 0) << std::strerror(errno);
}

// What stands in the token file's place: a FIFO that no one writes, a link to an endless
// device, a sparse file of 3 GB.
enum class NoToken { fifo, endless, huge };

// Makes it at `beside`, then puts it at `path`.
void put_in_place(NoToken kind, const std::string& beside, const std::string& path) {
  if (kind == NoToken::fifo) {
    ASSERT_EQ(::mkfifo(beside.c_str(), 0600), 0) << std::strerror(errno);
  } else if (kind == NoToken::endless) {
    ASSERT_EQ(::symlink("/dev/zero", beside.c_str()), 0) << std::strerror(errno);
  } else {
    const int fd = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::ftruncate(fd, off_t{3} << 30), 0);
    ::close(fd);
  }
  put_in_place(beside, path);
}

// Whether a regular file of a fresh token stands at `path`.
bool holds_a_token(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) != 0) {
    return false;
  }
  auto text = platform::read_own_file(path, 64);
  return text && text.value().size() == 64 &&
         text.value().find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A token file that is no file of the agent's own is never waited for nor read without end,
// at start or while the agent runs: the agent writes a good one in its place and serves.
TEST(AgentSocket, TokenFileThatIsNoFileIsReplaced) {
  for (const auto& [kind, name] :
       {std::pair{NoToken::fifo, "a FIFO"}, std::pair{NoToken::endless, "a link to /dev/zero"},
        std::pair{NoToken::huge, "a sparse file of 3 GB"}}) {
    AgentProcess agent(quick({{"self_check_every_s", 0.05}}));
    const std::string token = agent.data() + "/control.token";
    const std::string beside = agent.folder() + "/in-the-way";
    put_in_place(kind, beside, token);
    ASSERT_TRUE(agent.start()) << name << " at start: " << agent.log();
    EXPECT_TRUE(holds_a_token(token)) << name;

    put_in_place(kind, beside, token);
    const Json s = wait_for(agent, [](const Json& snap) { return snap.is_object(); });
    EXPECT_TRUE(s.is_object()) << name << " while running: " << agent.log();
    EXPECT_TRUE(holds_a_token(token)) << name;
    EXPECT_EQ(agent.stop(), 0) << name << ": ended by SIGTERM as usual";
  }
}

// A scenario file that is a FIFO is reported and the defaults are used: the agent serves.
TEST(AgentSocket, ScenarioFileThatIsNoFileIsReportedAndServingGoesOn) {
  AgentProcess agent;
  ASSERT_EQ(::mkfifo((agent.data() + "/simulation.json").c_str(), 0600), 0);
  ASSERT_TRUE(agent.start()) << agent.log();
  EXPECT_NE(agent.log().find("simulation.json: not a regular file; using the default simulation"),
            std::string::npos)
      << agent.log();
}

// A start that fails after reading the state (here: something in the way of the socket)
// leaves the state file as it was, whatever the agent would have kept aside: the next
// start finds the account there, and keeps the file then.
TEST(AgentSocket, FailedStartLeavesTheStateFileAsItWas) {
  const std::string device =
      R"("account_id":"acct_keep","device":{"id":"dev_keep","name":"PC"},"signin":{"state":"done"})";
  struct State {
    const char* name;
    std::string bytes;
    const char* kept_as;
    bool signed_in;
  };
  const std::vector<State> states = {
      {"a number beyond its range",
       R"({"format":1,"counters":{"jobs_completed":-5},)" + device + "}",
       "state.json.unread-members-", true},
      {"another format", R"({"format":2,)" + device + "}", "state.json.other-format-", false},
      {"not JSON", "{\"format\":1,", "state.json.unreadable-", false},
  };
  enum class Obstacle { folder, fifo };
  for (const auto& c : states) {
    for (const Obstacle obstacle : {Obstacle::folder, Obstacle::fifo}) {
      const std::string name =
          std::string(c.name) + (obstacle == Obstacle::folder ? ", a folder" : ", a FIFO");
      AgentProcess agent(quick());
      const std::string state = agent.data() + "/state.json";
      ASSERT_TRUE(platform::write_file_atomically(state, c.bytes, 0600).ok());
      ASSERT_EQ(::mkdir(agent.runtime().c_str(), 0700), 0);
      const std::string socket = agent.socket_path();
      ASSERT_EQ(obstacle == Obstacle::folder ? ::mkdir(socket.c_str(), 0700)
                                             : ::mkfifo(socket.c_str(), 0600),
                0)
          << name;
      const auto failed = agent.run_to_exit();
      ASSERT_TRUE(failed && WIFEXITED(*failed)) << name;
      EXPECT_EQ(WEXITSTATUS(*failed), 1) << name << ": " << agent.log();
      EXPECT_NE(agent.log().find("is in the way of the agent's socket"), std::string::npos)
          << name << ": " << agent.log();
      auto after = platform::read_whole_file(state);
      EXPECT_EQ(after ? after.value() : "(missing)", c.bytes)
          << name << ": the state file stands as it was";
      EXPECT_FALSE(has_name_starting(agent.data(), "state.json.")) << name;

      ASSERT_EQ(obstacle == Obstacle::folder ? ::rmdir(socket.c_str()) : ::unlink(socket.c_str()),
                0);
      ASSERT_TRUE(agent.start()) << name << ": " << agent.log();
      const Json status = agent.result("status");
      EXPECT_EQ(status["signed_in"], c.signed_in) << name;
      if (c.signed_in) {
        EXPECT_EQ(status["device_id"], "dev_keep") << name;
      }
      const std::string kept = only_name_starting(agent.data(), c.kept_as);
      ASSERT_FALSE(kept.empty()) << name << ": "
                                 << ::testing::PrintToString(names_in(agent.data()));
      EXPECT_EQ(platform::read_whole_file(agent.data() + "/" + kept).value(), c.bytes) << name;
      agent.stop();
    }
  }
}

// A state of format 1, however the number is written, is taken as it stands; member names
// are taken whole, a NUL byte in them included.
TEST(AgentSocket, StateIsTakenWhateverFormOfItsNumbersAndNames) {
  const std::string device = R"("account_id":"acct_keep","signin":{"state":"done"},)"
                             R"("network":{"benchmarks":{"a\u0000b":100,"a":5}})";
  for (const char* format : {"1", "1.0", "1e0", "10e-1"}) {
    AgentProcess agent(quick());
    const std::string state = agent.data() + "/state.json";
    ASSERT_TRUE(platform::write_file_atomically(
                    state, std::string(R"({"format":)") + format + "," + device + "}", 0600)
                    .ok());
    ASSERT_TRUE(agent.start()) << format << ": " << agent.log();
    EXPECT_EQ(agent.result("status")["signed_in"], true) << format;
    EXPECT_EQ(agent.log(), "") << format;
    agent.stop();
    auto saved = shared::parse_json(platform::read_whole_file(state).value());
    ASSERT_TRUE(saved) << format;
    EXPECT_EQ(saved.value()["format"], 1) << format;
    EXPECT_EQ(saved.value()["network"]["benchmarks"], Json::parse(R"({"a\u0000b":100,"a":5})"))
        << format;
  }
}

// Numbers at the ends of the 64-bit range in the state of a signed-in, registered device
// neither stop the agent nor wrap: each is brought into its range, and the file is kept.
TEST(AgentSocket, StateNumbersAtTheEndsOfTheRangeDoNotStopTheAgent) {
  const std::string device =
      R"("format":1,"account_id":"a","device":{"id":"d","name":"n"},"signin":{"state":"done"},)";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a job of the longest length", R"("job":{"model_id":"m","seconds":9223372036854775807,)"
                                      R"("started_ms":0})"},
      {"a job started at the earliest time", R"("job":{"model_id":"m","seconds":40,)"
                                             R"("started_ms":-9223372036854775808})"},
      {"a benchmark of the longest length started at the earliest time",
       R"("benchmark":{"state":"running","started_ms":-9223372036854775808,)"
       R"("duration_s":9223372036854775807})"},
      {"a device registered at the latest time",
       R"("job":{"model_id":"m","seconds":1,"started_ms":0},)"
       R"("network":{"registered":{"d":{"registered_ms":9223372036854775807}}})"},
      {"counters beyond the signed range",
       R"("counters":{"jobs_completed":18446744073709551615},)"
       R"("network":{"jobs":-1,"signins":18446744073709551615})"},
  };
  for (const auto& [name, members] : cases) {
    AgentProcess agent(quick({{"benchmark_seconds", 1}, {"job_seconds", 1}}));
    ASSERT_TRUE(
        platform::write_file_atomically(agent.data() + "/state.json", "{" + device + members + "}")
            .ok());
    ASSERT_TRUE(agent.start()) << name << ": " << agent.log();
    const Json s = agent.result("status");
    EXPECT_EQ(s["signed_in"], true) << name;
    EXPECT_EQ(s["device_id"], "d") << name;
    EXPECT_GE(s["status"]["jobs_completed"].get<std::int64_t>(), 0) << name;
    for (const char* method : {"earnings", "estimate"}) {
      EXPECT_EQ(agent.call(method).value_or(Json())["ok"], true) << name << ": " << method;
    }
    EXPECT_TRUE(agent.call("device")) << name << ": an answer, registered or not";
    // Work goes on from there.
    const Json later = wait_for(agent, [](const Json& snap) {
      return snap["status"]["jobs_completed"].is_number_integer() &&
             snap["status"]["jobs_completed"].get<std::int64_t>() > 0;
    });
    EXPECT_GT(later["status"]["jobs_completed"].get<std::int64_t>(), 0) << name;
    EXPECT_TRUE(has_name_starting(agent.data(), "state.json.unread-members-")) << name;
    EXPECT_EQ(WEXITSTATUS(agent.stop()), 0) << name << ": " << agent.log();
  }
}

// Temporary files that kills left behind are removed at start: only the agent's own,
// only regular files, never through a link.
TEST(AgentSocket, LeftoversOfInterruptedWritesAreRemovedAtStart) {
  AgentProcess agent(quick());
  const std::string outside = agent.runtime() + "-outside";
  ASSERT_TRUE(platform::write_file_atomically(outside, "keep").ok());
  for (const char* name :
       {"state.json.tmp-0123456789ab", "state.json.tmp-ffffffffffff",
        "control.token.tmp-abcdef012345", "state.json.tmp-short", "state.json.tmp-0123456789AB",
        "notes.json.tmp-0123456789ab", "state.json.tmp-0123456789abc"}) {
    ASSERT_TRUE(platform::write_file_atomically(agent.data() + "/" + name, "{").ok());
  }
  ASSERT_EQ(::symlink(outside.c_str(), (agent.data() + "/state.json.tmp-aaaaaaaaaaaa").c_str()), 0);
  ASSERT_EQ(::mkdir((agent.data() + "/state.json.tmp-bbbbbbbbbbbb").c_str(), 0700), 0);
  ASSERT_TRUE(agent.start());
  const std::vector<std::string> expected = {"control.token",
                                             "notes.json.tmp-0123456789ab",
                                             "quor-core.lock",
                                             "simulation.json",
                                             "state.json",
                                             "state.json.tmp-0123456789AB",
                                             "state.json.tmp-0123456789abc",
                                             "state.json.tmp-aaaaaaaaaaaa",
                                             "state.json.tmp-bbbbbbbbbbbb",
                                             "state.json.tmp-short"};
  EXPECT_EQ(names_in(agent.data()), expected);
  EXPECT_EQ(platform::read_whole_file(outside).value(), "keep");
  ::unlink(outside.c_str());

  // And after kills in the middle of a burst of saves, a start leaves none.
  for (int round = 0; round < 5; ++round) {
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      Json s = agent.result("settings.get");
      for (int v = 0; !stop; ++v) {
        s["burst"] = v;
        if (!agent.call("settings.set", s)) break;
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    agent.stop(SIGKILL);
    stop = true;
    writer.join();
    ASSERT_TRUE(agent.start());
  }
  EXPECT_EQ(names_in(agent.data()), expected);
}

// The state is written when it changed, not again on every checkpoint.
// The agent keeps its status answer between requests: every answered change, and the end
// of a pause once the clock has passed it, shows in the very next status.
TEST(AgentSocket, NextStatusShowsEveryAnsweredChange) {
  AgentProcess agent(quick());
  ASSERT_TRUE(agent.start());
  register_device(agent);
  Json settings = agent.result("settings.get");
  settings["idle_minutes"] = 37;
  Json refuse =
      Json{{"accept", false}, {"text_sha256", agent.result("hw_consent.get")["text_sha256"]}};
  const struct {
    const char* method;
    Json params;
    std::function<bool(const Json&)> shows;
  } steps[] = {
      {"settings.set", settings, [](const Json& s) { return s["settings"]["idle_minutes"] == 37; }},
      {"pause", Json{{"minutes", 30}},
       [](const Json& s) { return s["status"]["decision"]["reason"] == "paused_by_user"; }},
      {"resume", nullptr, [](const Json& s) { return s["settings"]["paused_until_ms"].is_null(); }},
      {"device.control", Json{{"action", "pause"}},
       [](const Json& s) { return s["status"]["notices"]["paused_by"] == "user"; }},
      {"device.control", Json{{"action", "resume"}},
       [](const Json& s) { return s["status"]["notices"]["paused_by"].is_null(); }},
      {"benchmark.now", Json{{"enabled", true}},
       [](const Json& s) {
         return s["settings"]["benchmark_now"] == true ||
                s["status"]["benchmark"]["state"] == "running";
       }},
      {"hw_consent.set", refuse, [](const Json& s) { return s["hw_consent"] == "refused"; }},
      {"signout", nullptr, [](const Json& s) { return s["signed_in"] == false; }},
  };
  for (const auto& step : steps) {
    (void)agent.result("status");
    (void)agent.result("status");
    ASSERT_TRUE(agent.call(step.method, step.params)->value("ok", false)) << step.method;
    const Json s = agent.result("status");
    EXPECT_TRUE(step.shows(s)) << step.method << " " << step.params.dump() << ": " << s.dump();
  }

  ASSERT_TRUE(agent.call("pause", Json{{"minutes", 0.01}})->value("ok", false));
  Json s = agent.result("status");
  ASSERT_EQ(s["status"]["decision"]["reason"], "paused_by_user");
  const auto until = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(s["settings"]["paused_until_ms"].get<std::int64_t>()));
  while (std::chrono::system_clock::now() <= until + std::chrono::milliseconds(1)) {
    s = agent.result("status");
  }
  s = agent.result("status");
  EXPECT_NE(s["status"]["decision"]["reason"], "paused_by_user") << s.dump();
}

TEST(AgentSocket, UnchangedStateIsNotWrittenAgain) {
  AgentProcess agent(quick({{"checkpoint_every_s", 0.02}}));
  ASSERT_TRUE(agent.start());
  const std::string state = agent.data() + "/state.json";
  // A second name keeps the first file alive, so that no new file can be handed its inode
  // number: the state is still that file, and not written in place since (its mtime).
  const std::string held = agent.data() + "/state.json.held";
  ASSERT_EQ(::link(state.c_str(), held.c_str()), 0) << std::strerror(errno);
  auto stat_of = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
  };
  const struct stat first = stat_of(held);
  auto untouched = [&] {
    const struct stat now = stat_of(state);
    return now.st_dev == first.st_dev && now.st_ino == first.st_ino &&
           now.st_mtim.tv_sec == first.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == first.st_mtim.tv_nsec;
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // some 50 checkpoints
  EXPECT_EQ(agent.result("status")["status"]["connection"], "not_signed_in");
  EXPECT_TRUE(untouched()) << "the unchanged state was written again";
  Json settings = agent.result("settings.get");
  settings["idle_minutes"] = 44;
  ASSERT_FALSE(agent.result("settings.set", settings).is_null());
  EXPECT_FALSE(untouched()) << "a change is written";
  EXPECT_NE(platform::read_whole_file(state).value().find("\"idle_minutes\":44"),
            std::string::npos);
}

// Unmounts a file system when the test ends, however it ends.
struct Mounted {
  std::string path;
  bool ok = false;
  Mounted(std::string p, const std::string& options) : path(std::move(p)) {
    ok = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~Mounted() {
    if (ok) ::umount2(path.c_str(), MNT_DETACH);
  }
};

// Fills the file system that holds `folder`; the filler's path.
std::string fill_up(const std::string& folder) {
  const std::string path = folder + "/filler";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::string chunk(4096, 'x');
  for (std::size_t size = chunk.size(); size > 0; size /= 2) {
    while (::write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
    }
  }
  ::close(fd);
  return path;
}

// On a full disk a change is answered as failed and is then not in effect anywhere: not
// in the answers, not in the run decision, not in a later save. Once there is room again
// the same change goes through.
TEST(AgentSocket, ChangeThatCannotBeSavedLeavesTheStateAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  AgentProcess agent;
  Mounted disk(agent.data(), "size=512k,mode=0700");
  if (!disk.ok) GTEST_SKIP() << "cannot mount a tmpfs here";
  ASSERT_TRUE(
      platform::write_file_atomically(agent.data() + "/simulation.json", quick().dump()).ok());
  ASSERT_TRUE(agent.start());
  const Json before = agent.result("settings.get");
  ASSERT_TRUE(before.is_object());
  Json changed = before;
  changed["idle_minutes"] = 77;

  const std::string filler = fill_up(agent.data());
  const char* kFull = "The agent could not save its state: No space left on device (os error 28)";
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(error_of(agent, "settings.set", changed), kFull);
    EXPECT_EQ(error_of(agent, "pause", Json{{"minutes", 60}}), kFull);
  }
  EXPECT_EQ(agent.result("settings.get"), before);
  const Json s = agent.result("status");
  EXPECT_EQ(s["settings"], before);
  EXPECT_NE(s["status"]["decision"].value("reason", ""), "paused_by_user");

  ASSERT_EQ(::unlink(filler.c_str()), 0);
  // An unrelated change saves only itself.
  ASSERT_EQ(agent.call("benchmark.now", Json{{"enabled", false}}).value_or(Json())["ok"], true);
  auto disk_state =
      shared::parse_json(platform::read_whole_file(agent.data() + "/state.json").value());
  ASSERT_TRUE(disk_state);
  EXPECT_EQ(disk_state.value()["settings"]["idle_minutes"], before["idle_minutes"]);
  EXPECT_TRUE(disk_state.value()["settings"]["paused_until_ms"].is_null());
  // The same change again is tried again, not answered from the earlier failure.
  EXPECT_EQ(agent.result("settings.set", changed)["idle_minutes"], 77);
  disk_state = shared::parse_json(platform::read_whole_file(agent.data() + "/state.json").value());
  EXPECT_EQ(disk_state.value()["settings"]["idle_minutes"], 77);
  agent.stop();
}

// Folders of the agent are its user's alone: loose modes are tightened, and a folder or
// lock file of another user is refused.
TEST(AgentSocket, FoldersArePrivateAndOtherUsersFilesAreRefused) {
  AgentProcess agent(quick());
  ASSERT_EQ(::chmod(agent.data().c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(agent.runtime().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(agent.runtime().c_str(), 0755), 0);
  ASSERT_TRUE(agent.start());
  struct stat st {};
  ASSERT_EQ(::stat(agent.data().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700U);
  ASSERT_EQ(::stat(agent.runtime().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700U);
  agent.stop();

  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
  auto refused = [&](const std::string& what) {
    const auto status = agent.run_to_exit();
    if (!status) {
      ADD_FAILURE() << "the agent ran with " << what;
      return;
    }
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << what;
    EXPECT_NE(agent.log().find(what + " belongs to another user"), std::string::npos)
        << agent.log();
  };
  ASSERT_EQ(::chown(agent.data().c_str(), 65534, 65534), 0);
  refused(agent.data());
  ASSERT_EQ(::chown(agent.data().c_str(), 0, 0), 0);

  const std::string lock = agent.socket_path() + ".lock";
  ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
  refused(lock);
  ASSERT_EQ(::chown(lock.c_str(), 0, 0), 0);
  ASSERT_TRUE(agent.start());
}

// Without a runtime, cache or home folder the socket and its lock go into the shared
// temporary folder, where another user may have put files of those names first: the agent
// stops, naming the file and its owner, whether it runs as root or as an ordinary user.
TEST(AgentSocket, FilesOfAnotherUserInTheSharedTemporaryFolderAreNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
  constexpr uid_t kOther = 65534;
  enum class Planted { socket, lock };
  struct Case {
    const char* name;
    Planted planted;
    bool agent_as_other;  // the agent runs as kOther and root planted the file
  };
  for (const Case c : {Case{"a socket of another user", Planted::socket, false},
                       Case{"a lock of another user", Planted::lock, false},
                       Case{"root's socket, the agent an ordinary user", Planted::socket, true},
                       Case{"root's lock, the agent an ordinary user", Planted::lock, true}}) {
    AgentProcess agent(quick());
    agent.use_shared_temporary_folder();
    if (c.agent_as_other) agent.run_as(kOther);
    const uid_t owner = c.agent_as_other ? 0 : kOther;
    const std::string path =
        c.planted == Planted::socket ? agent.socket_path() : agent.socket_path() + ".lock";
    if (c.planted == Planted::socket) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << c.name;
      ::close(fd);
    } else {
      ASSERT_TRUE(platform::write_file_atomically(path, "", 0600).ok()) << c.name;
    }
    ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << c.name;

    const auto status = agent.run_to_exit();
    if (!status) {
      ADD_FAILURE() << c.name << ": the agent ran";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << c.name << ": " << agent.log();
    EXPECT_NE(agent.log().find(path + " belongs to another user (uid " + std::to_string(owner)),
              std::string::npos)
        << c.name << ": " << agent.log();
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << c.name << ": the other user's file is left alone";
    EXPECT_EQ(st.st_uid, owner) << c.name;
  }
}

// Idle connections up to the descriptor limit do not hold up a real client: it is
// answered or refused at once.
TEST(AgentSocket, IdleConnectionsAtTheDescriptorLimitDoNotStarveClients) {
  AgentProcess agent(quick());
  agent.limit_descriptors(64);
  ASSERT_TRUE(agent.start());
  std::vector<int> idle;
  for (int i = 0; i < 300; ++i) {
    const int fd = testing::connect_to(agent.socket_path());
    if (fd >= 0) idle.push_back(fd);
  }
  auto r = agent.call("status");
  ASSERT_TRUE(r) << "no answer: the client waited behind the idle connections";
  const std::string error = r->value("error", "");
  EXPECT_TRUE((*r)["ok"] == true || error.find("too many connections") != std::string::npos)
      << r->dump();
  for (int fd : idle)
    ::close(fd);
  const Json s = wait_for(agent, [](const Json& snap) { return snap.is_object(); });
  EXPECT_TRUE(s.is_object()) << "served again once the idle connections are gone";
}

// At a small limit of descriptors the agent keeps room for its own: the connection cap
// leaves it, a connection beyond the cap is answered busy at once, and clients are answered
// however many idle connections are held.
TEST(AgentSocket, SmallDescriptorLimitsLeaveRoomForTheAgentsOwn) {
  for (const rlim_t limit : {rlim_t{16}, rlim_t{24}}) {
    AgentProcess agent(quick({{"self_check_every_s", 0.05}}));
    agent.limit_descriptors(limit);
    ASSERT_TRUE(agent.start()) << limit << ": " << agent.log();
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) {
      const int fd = testing::connect_to(agent.socket_path());
      if (fd >= 0) idle.push_back(fd);
    }
    for (int client = 0; client < 4; ++client) {
      auto r = agent.call("status");
      ASSERT_TRUE(r) << limit << ": no answer behind the idle connections";
      EXPECT_TRUE((*r)["ok"] == true ||
                  r->value("error", "") == "The agent is busy: too many connections are open")
          << limit << ": " << r->dump();
    }
    for (int fd : idle)
      ::close(fd);
    const Json s = wait_for(agent, [](const Json& snap) { return snap.is_object(); });
    EXPECT_TRUE(s.is_object()) << limit << ": served again once the idle connections are gone";
    // The token and socket files are looked after all along, with room to do it.
    ::unlink(agent.socket_path().c_str());
    EXPECT_TRUE(wait_for(agent, [](const Json& snap) { return snap.is_object(); }).is_object());
    EXPECT_EQ(agent.log().find("Too many open files"), std::string::npos)
        << limit << ": " << agent.log();
  }
}

// A problem that the self-check meets at every round is reported once, and again after it
// went away and came back.
TEST(AgentSocket, RepeatingSelfCheckProblemIsReportedOnce) {
  AgentProcess agent(quick({{"self_check_every_s", 0.05}}));
  ASSERT_TRUE(agent.start());
  const std::string token = agent.data() + "/control.token";
  const std::string line = "could not restore the token file: Is a directory (os error 21)";
  const auto times_said = [&] {
    const std::string log = agent.log();
    std::size_t n = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
      ++n;
    return n;
  };
  // Each rebind of a removed socket file is a later round of the self-check.
  const auto rounds = [&](int n) {
    for (int i = 0; i < n; ++i) {
      ::unlink(agent.socket_path().c_str());
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      struct stat st {};
      while (::lstat(agent.socket_path().c_str(), &st) != 0 &&
             std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  };
  const std::string folder = agent.folder() + "/in-the-way";
  for (int spell = 1; spell <= 2; ++spell) {
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    put_in_place(folder, token);
    rounds(4);
    EXPECT_EQ(times_said(), static_cast<std::size_t>(spell)) << agent.log();
    ASSERT_EQ(::rmdir(token.c_str()), 0);
    const Json s = wait_for(agent, [&](const Json& snap) { return snap.is_object(); });
    ASSERT_TRUE(s.is_object()) << "the token file is put back";
  }
}

TEST(AgentSocket, SecondAgentExitsAndTheFirstKeepsServing) {
  AgentProcess agent(quick());
  ASSERT_TRUE(agent.start());
  struct stat before {};
  ASSERT_EQ(::stat(agent.socket_path().c_str(), &before), 0);
  for (int i = 0; i < 2; ++i) {
    const pid_t second = agent.spawn();
    ASSERT_GT(second, 0);
    int status = -1;
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  struct stat after {};
  ASSERT_EQ(::stat(agent.socket_path().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the live socket was left alone";
  EXPECT_EQ(agent.call("status").value_or(Json())["ok"], true);
}

// Polls `done` until it holds or 20 s pass.
template <class Pred>
bool eventually(Pred done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string file_text(const std::string& path) {
  auto text = platform::read_whole_file(path);
  return text ? text.value() : std::string();
}

// Ends a process of spawn() that the test has not reaped yet, also one held up by SIGSTOP.
struct Reaper {
  explicit Reaper(pid_t p) : pid(p) {}
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;
  ~Reaper() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  pid_t pid;
};

// The data and runtime folders are cleared under a running agent, and a new agent starts in
// them at once, as the program does when no agent answers. The old agent is held up until
// the new one serves, so that the new one is first: the old one then leaves the socket and
// the state file to it, and keeps its own state, an account with a registered device,
// beside the new file instead of losing it.
TEST(AgentSocket, AgentWhoseFoldersAreTakenOverStopsAndKeepsItsState) {
  AgentProcess agent(quick({{"self_check_every_s", 0.05}}));
  ASSERT_TRUE(agent.start());
  register_device(agent);
  const std::string device = agent.result("status")["device_id"].get<std::string>();
  Reaper first(agent.pid());
  ASSERT_EQ(::kill(first.pid, SIGSTOP), 0);
  std::filesystem::remove_all(agent.data());
  std::filesystem::remove_all(agent.runtime());
  const pid_t second = agent.spawn();
  ASSERT_GT(second, 0);
  agent.adopt(second);
  const Json fresh = wait_for(agent, [](const Json& snap) { return snap.is_object(); });
  ASSERT_TRUE(fresh.is_object()) << agent.log();
  ASSERT_EQ(::kill(first.pid, SIGCONT), 0);

  const auto ended = AgentProcess::wait_for_exit(first.pid);
  first.pid = -1;
  ASSERT_TRUE(ended) << "the first agent went on beside the new one: " << agent.log();
  EXPECT_TRUE(WIFEXITED(*ended)) << *ended;
  EXPECT_NE(agent.log().find("another agent now serves"), std::string::npos) << agent.log();

  // The new agent alone serves, with the state it began with, on disk too.
  const Json now = agent.result("status");
  EXPECT_EQ(now["signed_in"], false) << now.dump();
  EXPECT_TRUE(now["device_id"].is_null()) << now.dump();
  EXPECT_EQ(file_text(agent.data() + "/state.json").find(device), std::string::npos);
  // The first agent's account is kept beside it.
  std::vector<std::string> kept;
  for (const auto& name : names_in(agent.data())) {
    if (name.starts_with("state.json.taken-over-")) kept.push_back(name);
  }
  ASSERT_EQ(kept.size(), 1U) << agent.log();
  const std::string copy = agent.data() + "/" + kept[0];
  EXPECT_NE(file_text(copy).find(device), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  EXPECT_NE(agent.log().find(copy), std::string::npos) << "the copy is named: " << agent.log();
}

// Folders cleared under a running agent that no other agent takes are made again by it: it
// goes on serving its account from them, and a later start leaves it alone.
TEST(AgentSocket, AgentMakesItsClearedFoldersAgain) {
  for (const char* cleared : {"data", "runtime", "both"}) {
    SCOPED_TRACE(cleared);
    AgentProcess agent(quick({{"self_check_every_s", 0.05}}));
    ASSERT_TRUE(agent.start());
    register_device(agent);
    const std::string device = agent.result("status")["device_id"].get<std::string>();
    const std::string what(cleared);
    if (what != "runtime") std::filesystem::remove_all(agent.data());
    if (what != "data") std::filesystem::remove_all(agent.runtime());

    const Json s = wait_for(
        agent, [&](const Json& snap) { return snap.is_object() && snap["device_id"] == device; });
    EXPECT_EQ(s["device_id"], device) << agent.log();
    EXPECT_TRUE(eventually([&] {
      return file_text(agent.data() + "/state.json").find(device) != std::string::npos;
    })) << "the state is on disk again: "
        << agent.log();
    const auto second = agent.run_to_exit();
    ASSERT_TRUE(second);
    EXPECT_TRUE(WIFEXITED(*second) && WEXITSTATUS(*second) == 0) << *second;
    EXPECT_EQ(agent.result("status")["device_id"], device);
    EXPECT_EQ(agent.stop(), 0);
  }
}

// An agent that cannot start leaves its reason, one line of plain text, where the program
// that started it reads it: beside the socket, or in the temporary folder when the runtime
// folder cannot be used.
TEST(AgentSocket, AgentThatCannotStartLeavesItsReason) {
  const std::string reason_file = shared::agent_reason_file_name(platform::user_name());
  struct Case {
    const char* name;
    std::function<void(AgentProcess&)> arrange;
    std::function<std::string(const AgentProcess&)> said;
    bool in_temp = false;
  };
  const std::vector<Case> cases = {
      {"the data folder is a file",
       [](AgentProcess& a) {
         std::filesystem::remove_all(a.data());
         (void)platform::write_file_atomically(a.data(), "x", 0600);
       },
       [](const AgentProcess& a) {
         return "cannot use the data folder " + a.data() + ": Not a directory (os error 20)";
       }},
      {"the socket's path is too long",
       [](AgentProcess& a) { a.use_runtime_folder(a.folder() + "/" + std::string(120, 'r')); },
       [](const AgentProcess& a) {
         return "cannot serve " + a.socket_path() + ": File name too long (os error 36)";
       }},
      {"the token file cannot be written",
       [](AgentProcess& a) {
         const std::string token = a.data() + "/control.token";
         ::mkdir(token.c_str(), 0700);
         (void)platform::write_file_atomically(token + "/in-the-way", "x", 0600);
       },
       [](const AgentProcess&) { return std::string("cannot write the token file: "); }},
      {"the runtime folder is a file",
       [](AgentProcess& a) {
         (void)platform::write_file_atomically(a.runtime(), "x", 0600);
         ::mkdir((a.folder() + "/tmp").c_str(), 0700);
         a.set_env("TMPDIR", a.folder() + "/tmp");
       },
       [](const AgentProcess& a) { return "cannot use the runtime folder " + a.runtime() + ": "; },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentProcess agent(quick());
    c.arrange(agent);
    const auto status = agent.run_to_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    const std::string said = c.said(agent);
    EXPECT_NE(agent.log().find("quor-core: " + said), std::string::npos) << agent.log();
    const std::string path =
        (c.in_temp ? agent.folder() + "/tmp" : agent.runtime()) + "/" + reason_file;
    const std::string left = file_text(path);
    EXPECT_TRUE(left.starts_with(said)) << path << ": " << left;
    EXPECT_EQ(left.find('\n'), std::string::npos) << left;
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
  }
}

// A running agent that cannot put its token file back serves no one: the program then starts
// a second agent, which leaves at once. The reason is left for the program, and again after
// the program removed it before that start.
TEST(AgentSocket, RunningAgentThatCannotWriteItsTokenLeavesTheReason) {
  AgentProcess agent(quick({{"self_check_every_s", 0.05}}));
  ASSERT_TRUE(agent.start());
  const std::string token = agent.data() + "/control.token";
  ASSERT_EQ(::unlink(token.c_str()), 0);
  ASSERT_EQ(::mkdir(token.c_str(), 0700), 0);
  (void)platform::write_file_atomically(token + "/in-the-way", "x", 0600);
  const std::string reason =
      agent.runtime() + "/" + shared::agent_reason_file_name(platform::user_name());
  const auto left = [&] { return file_text(reason).starts_with("cannot write the token file: "); };
  EXPECT_TRUE(eventually(left)) << file_text(reason);
  ASSERT_EQ(::unlink(reason.c_str()), 0);
  EXPECT_TRUE(eventually(left)) << file_text(reason);
}

TEST(AgentSocket, ClientUnderAnotherUserGetsNoAnswer) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client under another user id";
  AgentProcess agent(quick());
  ASSERT_TRUE(agent.start());
  // Let the other user reach the socket at all, so that only the agent's own check refuses.
  ASSERT_EQ(::chmod(agent.runtime().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((agent.runtime() + "/..").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(agent.socket_path().c_str(), 0666), 0);
  const std::string path = agent.socket_path();
  const std::string line = shared::encode_json_line(
      Json{{"id", 1}, {"method", "status"}, {"params", nullptr}, {"token", agent.token()}});
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls from here on: 0 = no answer, 1 = answered, 2 = could not connect.
    char verdict = '2';
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      const int fd = testing::connect_to(path);
      if (fd >= 0) {
        testing::send_all(fd, line);
        char c = 0;
        verdict = ::recv(fd, &c, 1, 0) > 0 ? '1' : '0';
      }
    }
    (void)!::write(pipe_fds[1], &verdict, 1);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  char verdict = 'x';
  ASSERT_EQ(::read(pipe_fds[0], &verdict, 1), 1);
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(verdict, '0') << "1 = the other user got an answer, 2 = it could not connect";
  EXPECT_EQ(agent.call("status").value_or(Json())["ok"], true);
}

}  // namespace
}  // namespace brenvo::agent
