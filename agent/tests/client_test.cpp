// The program's own request client against the real agent program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "agent_process.hpp"
#include "agent_steps.hpp"
#include "core_client/agent_request.hpp"
#include "runtime/runtime.hpp"

namespace brenvo::agent {
namespace {

using testing::AgentProcess;
using testing::Json;
using testing::quick;

// The client finds the agent through the environment, as the program does.
void point_the_client_at(const AgentProcess& agent) {
  ::setenv("QUOR_DATA_DIR", agent.data().c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", agent.runtime().c_str(), 1);
}

std::string error_of(const shared::Result<Json>& r) {
  return r ? "<ok " + r.value().dump() + ">" : r.error().text;
}

// An agent at its connection cap answers busy at once and closes without reading the
// request; a request longer than the socket takes is then cut short by the closed
// connection (EPIPE), and the client still reads and gives the busy answer.
TEST(AgentClient, BusyAnswerIsReadWhenTheWriteFails) {
  AgentProcess agent(quick());
  agent.limit_descriptors(64);
  ASSERT_TRUE(agent.start());
  point_the_client_at(agent);
  // Idle connections fill the cap; those beyond it are answered busy and closed.
  std::vector<int> idle;
  for (int i = 0; i < 300; ++i) {
    const int fd = testing::connect_to(agent.socket_path());
    if (fd >= 0) idle.push_back(fd);
  }
  const Json long_settings = {{"note", std::string(900 * 1024, 'x')}};
  auto r = runtime::run_blocking(core_client::send_agent_request("settings.set", long_settings));
  EXPECT_EQ(error_of(r), "The agent is busy: too many connections are open");
  for (int fd : idle)
    ::close(fd);
}

// Whatever the agent keeps of a state file it can answer, and the program can send back:
// a list longer than the agent keeps, or a member it does not know that is longer or
// deeper than a request may carry it, stays in the copy beside the file.
TEST(AgentClient, WhatTheAgentKeepsOfItsStateItCanAnswerAndTakeBack) {
  const auto deep = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  std::string performance;
  for (int i = 0; i < 3000; ++i) {
    performance += std::string(i == 0 ? "" : ",") + R"({"model_id":"m)" + std::to_string(i) +
                   R"(","finished_ms":1})";
  }
  struct Case {
    const char* name;
    std::string members;  // of the state, after "format"
    const char* unread;   // the member named as not taken, or "" when all is taken
    std::string kept;     // a member of settings.get that must be there, or ""
  };
  const std::vector<Case> cases = {
      {"3000 performance entries", R"("performance":[)" + performance + "]", "performance", ""},
      {"a settings member of 20 MiB",
       R"("settings":{"idle_minutes":44,"huge":")" + std::string(20 << 20, 'x') + R"("})",
       "settings.huge", ""},
      {"a settings member nested 300 deep",
       R"("settings":{"idle_minutes":44,"deep":)" + deep(300) + "}", "settings.deep", ""},
      {"a benchmark nested 509 deep",
       R"("benchmark":{"state":"done","started_ms":1,"duration_s":1,"x":)" + deep(508) + "}",
       "benchmark", ""},
      {"a settings member nested as deep as a request carries it",
       R"("settings":{"idle_minutes":44,"deep":)" + deep(254) + "}", "", "deep"},
  };
  for (const auto& c : cases) {
    AgentProcess agent(quick());
    ASSERT_TRUE(platform::write_file_atomically(agent.data() + "/state.json",
                                                R"({"format":1,)" + c.members + "}", 0600)
                    .ok());
    ASSERT_TRUE(agent.start()) << c.name << ": " << agent.log();
    point_the_client_at(agent);
    const auto send = [](const char* method, Json params = nullptr) {
      return runtime::run_blocking(core_client::send_agent_request(method, std::move(params)));
    };
    auto status = send("status");
    ASSERT_TRUE(status) << c.name << ": " << error_of(status);
    EXPECT_LE(status.value()["performance"].size(), 20U) << c.name;
    auto settings = send("settings.get");
    ASSERT_TRUE(settings) << c.name << ": " << error_of(settings);
    if (!c.kept.empty()) {
      EXPECT_TRUE(settings.value().contains(c.kept)) << c.name;
    }
    auto saved = send("settings.set", settings.value());
    EXPECT_TRUE(saved) << c.name << ": " << error_of(saved);
    const std::string log = agent.log();
    if (*c.unread != 0) {
      EXPECT_NE(log.find("has members that could not be read (" + std::string(c.unread) + ")"),
                std::string::npos)
          << c.name << ": " << log.substr(0, 400);
    } else {
      EXPECT_EQ(log, "") << c.name;
    }
  }
}

}  // namespace
}  // namespace brenvo::agent
