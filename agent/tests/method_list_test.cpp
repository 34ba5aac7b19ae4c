// The program passes on to the agent only the methods of its allow list; the list and the
// agent's method table are written apart, so this holds them to the same names.
#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "agent_core.hpp"
#include "commands/task_commands.hpp"

namespace brenvo::agent {
namespace {

TEST(AgentMethodList, TheProgramAllowsExactlyTheAgentsMethods) {
  const auto& table = AgentCore::method_names();
  const auto allowed = commands::agent_method_allow_list();
  const std::set<std::string_view> agent(table.begin(), table.end());
  const std::set<std::string_view> program(allowed.begin(), allowed.end());
  EXPECT_EQ(agent.size(), table.size()) << "the agent's table names a method twice";
  EXPECT_EQ(program.size(), allowed.size()) << "the allow list names a method twice";
  for (const auto name : agent)
    EXPECT_TRUE(program.contains(name)) << name << " is the agent's but the program refuses it";
  for (const auto name : program)
    EXPECT_TRUE(agent.contains(name)) << name << " is allowed but the agent has no such method";
}

}  // namespace
}  // namespace brenvo::agent
