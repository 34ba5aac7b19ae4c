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

}  // namespace
}  // namespace brenvo::agent
