#pragma once
// Test support: the steps of a walk through the real agent that many tests take.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "agent_process.hpp"

namespace brenvo::agent::testing {

// The machine's own sensors must not decide whether the simulated work runs.
inline Json quick(Json extra = Json::object()) {
  Json s{
      {"signin_delay_s", 0}, {"enroll_delay_s", 0}, {"temperature_c", 40}, {"on_battery", false}};
  for (auto it = extra.begin(); it != extra.end(); ++it)
    s[it.key()] = it.value();
  return s;
}

// Polls the status until `done` holds or 20 s pass (a loaded machine is slow, never wrong).
template <class Pred>
Json wait_for(const AgentProcess& agent, Pred done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  Json s = agent.result("status");
  while (!done(s) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    s = agent.result("status");
  }
  return s;
}

inline void sign_in(const AgentProcess& agent) {
  ASSERT_EQ(agent.result("signin.start")["state"], "pending");
  const Json s = wait_for(agent, [](const Json& snap) { return snap["signed_in"] == true; });
  ASSERT_EQ(s["signed_in"], true);
}

inline void accept_consent(const AgentProcess& agent, bool accept = true) {
  const Json text = agent.result("hw_consent.get");
  ASSERT_TRUE(
      agent.call("hw_consent.set", Json{{"accept", accept}, {"text_sha256", text["text_sha256"]}})
          ->value("ok", false));
}

inline void register_device(const AgentProcess& agent) {
  sign_in(agent);
  accept_consent(agent);
  agent.result("enroll", Json{{"replaces_device_id", nullptr}});
  const Json s = wait_for(agent, [](const Json& snap) { return snap["device_id"].is_string(); });
  ASSERT_TRUE(s["device_id"].is_string());
}

}  // namespace brenvo::agent::testing
