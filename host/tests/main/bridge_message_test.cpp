/*
 * Checks how a JSON message from the page becomes a command call or a refusal, and the order of
 * the start-up script that publishes the bridge global. read_bridge_message gives a command name
 * with its arguments, or an error whose text is checked here. bridge_start_script takes a freezing
 * statement and places it, closed by a semicolon, ahead of the message handler and the global.
 */
#include "bridge_message.hpp"

#include <gtest/gtest.h>

namespace brenvo::main {
namespace {

// A missing "args" becomes an empty object, not null, and a present "args" passes through
// unchanged whatever its shape.
TEST(BridgeMessage, ReadsTheCommandAndItsArguments) {
  auto read = read_bridge_message(R"({"command":"core","args":{"method":"status","params":null}})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value().command, "core");
  EXPECT_EQ(read.value().args, shared::Json({{"method", "status"}, {"params", nullptr}}));

  auto bare = read_bridge_message(R"({"command":"build_info"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare.value().args, shared::Json::object());

  // Arguments of the wrong shape go on to the command, which gives its own refusal.
  auto odd = read_bridge_message(R"({"command":"set_locale","args":[1]})");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd.value().args, shared::Json::array({1}));
}

// When "command" is not a string, the error text is "Unknown command: " followed by the value as
// JSON: 7, null, nothing when the field is absent, and the quoted message itself when the message
// is not an object. Malformed JSON also fails, but its text is not checked.
TEST(BridgeMessage, AMessageWithoutACommandNameIsAnUnknownCommand) {
  struct Case {
    const char* json;
    const char* text;
  };
  for (const Case& c :
       {Case{R"({"command":7})", "Unknown command: 7"}, Case{R"({"args":{}})", "Unknown command: "},
        Case{R"({"command":null})", "Unknown command: null"},
        Case{R"("core")", "Unknown command: \"core\""}}) {
    auto read = read_bridge_message(c.json);
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error().text, c.text);
  }
  EXPECT_FALSE(read_bridge_message(""));
  EXPECT_FALSE(read_bridge_message("{"));
}

// A "refused" field always makes the message an error, even beside valid "args", and its text
// names the command and quotes the reason.
TEST(BridgeMessage, ArgumentsThePageCouldNotSendAreRefusedNamingTheCommand) {
  auto read = read_bridge_message(R"({"command":"core","refused":"they hold a function"})");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text,
            "The arguments of the command core cannot be sent: they hold a function");
  // Arguments beside a refusal do not make it a call.
  EXPECT_FALSE(read_bridge_message(R"({"command":"build_info","args":{},"refused":"why"})"));
}

// Each part is located by its position in the script: the freeze must come before the handler is
// reached, and the handler before the global is defined. The global is defined neither writable
// nor configurable.
TEST(BridgeScript, FreezesFirstThenPublishesTheFrozenGlobal) {
  const std::string script = bridge_start_script("Object.freeze(Object.prototype)");
  const auto freeze = script.find("Object.freeze(Object.prototype);");
  const auto handler = script.find("window.webkit.messageHandlers.brenvoHost");
  const auto publish = script.find("Object.defineProperty(globalThis, \"brenvoHost\"");
  ASSERT_NE(freeze, std::string::npos);
  ASSERT_NE(handler, std::string::npos);
  ASSERT_NE(publish, std::string::npos);
  EXPECT_LT(freeze, handler);
  EXPECT_LT(handler, publish);
  EXPECT_NE(script.find("writable: false"), std::string::npos);
  EXPECT_NE(script.find("configurable: false"), std::string::npos);
}

}  // namespace
}  // namespace brenvo::main
