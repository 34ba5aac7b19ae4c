/*
 * Pins how the agent socket is named and how a request line is written. The digits are twelve hex
 * characters derived from the user name, and they change with case. A request is written as
 * compact JSON with sorted keys and one line feed at the end.
 */
#include "shared/agent_socket.hpp"

#include <gtest/gtest.h>

namespace brenvo::shared {
namespace {

TEST(SharedAgentSocket, DigitsAreTheFirstSixBytesOfSha256) {
  EXPECT_EQ(agent_socket_digits("user"), "04f8996da763");
  EXPECT_EQ(agent_socket_digits(""), "e3b0c44298fc");
  EXPECT_NE(agent_socket_digits("User"), agent_socket_digits("user"));
  EXPECT_EQ(agent_socket_file_name("user"), "brenvo-core-04f8996da763");
}

TEST(SharedAgentSocket, LineIsCompactJsonAndOneLineFeed) {
  // The keys are given out of order, so the expected text shows them sorted.
  Json request = {{"token", ""}, {"params", nullptr}, {"method", "status"}, {"id", 1}};
  EXPECT_EQ(encode_json_line(request),
            "{\"id\":1,\"method\":\"status\",\"params\":null,\"token\":\"\"}\n");
}

}  // namespace
}  // namespace brenvo::shared
