// Answers and folders the client must not trust: an answer nested far too deep or with a
// NUL byte after it, and an agent data folder or runtime folder that belongs to another user.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "client_fixture.hpp"
#include "shared/json.hpp"

namespace brenvo::core_client::testing {
namespace {

TEST_F(CoreClientTest, DeeplyNestedAnswerGivesTheReadersText) {
  write_token("t");
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  for (const std::string& answer : {"{\"ok\":true,\"result\":" + deep + "}", deep}) {
    FakeAgent agent(socket_path(), FakeAgent::always(answer + "\n"));
    auto r = request("status");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, shared::parse_json(answer).error().text);
    EXPECT_TRUE(r.error().text.ends_with(" at line 1 column 513") ||
                r.error().text.ends_with(" at line 1 column 532"))
        << r.error().text;
  }
}

// A success followed by a NUL byte and a failure is no answer at all: the reader's text,
// worded as any other input after the answer.
TEST_F(CoreClientTest, AnswerWithANulByteAfterItGivesTheReadersText) {
  write_token("t");
  const std::string answer =
      std::string(R"({"ok":true,"result":"first"})") + '\0' + R"({"ok":false,"error":"second"})";
  FakeAgent agent(socket_path(), FakeAgent::always(answer + "\n"));
  auto r = request("status");
  ASSERT_FALSE(r.ok()) << r.value().dump();
  EXPECT_EQ(r.error().text, shared::parse_json(answer).error().text);
  EXPECT_TRUE(r.error().text.ends_with("; expected end of input at line 1 column 29"))
      << r.error().text;
}

TEST_F(CoreClientTest, FoldersOfAnotherUserAreNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another user";
  write_token("t");
  FakeAgent agent(socket_path(), FakeAgent::always("{\"ok\":true,\"result\":1}\n"));
  ASSERT_EQ(request("status").value(), 1) << "served while the folder is the user's own";
  ASSERT_EQ(::chown(dir_.path().c_str(), 65534, 65534), 0);
  auto r = request("status");
  ::chown(dir_.path().c_str(), 0, 0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, dir_.path() + " belongs to another user (uid 65534); it is not used");
  EXPECT_EQ(agent.requests().size(), 1U) << "nothing was sent to the socket in that folder";
}

}  // namespace
}  // namespace brenvo::core_client::testing
