/*
 * Checks the wake message that a new start sends to a running copy. Encoding and decoding must
 * round-trip, and unsound values must be neither sent nor accepted. The decoder must take only
 * line-terminated key=value lines that lie within kMaxWakeMessage bytes.
 */
#include "wake_message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brenvo::main {
namespace {

TEST(WakeMessage, WhatIsSentIsWhatIsRead) {
  const WakeRequest cases[] = {
      {"", ""},
      {"launcher-1234-host-gtk-launch_TIME5678", ""},
      {"", "wl-token:0123abcd"},
      {"a_TIME1", "b"},
      {std::string(kMaxStartupIdLength, 'x'), std::string(kMaxStartupIdLength, 'y')},
  };
  for (const auto& request : cases) {
    EXPECT_EQ(decode_wake_message(encode_wake_message(request)), request) << request.startup_id;
  }
  // An empty request encodes to nothing. Otherwise each set value becomes its own key=value line
  // ending in a line feed.
  EXPECT_EQ(encode_wake_message({}), "");
  EXPECT_EQ(encode_wake_message({"id_TIME9", "tok"}),
            "desktop-startup-id=id_TIME9\nactivation-token=tok\n");
}

// Over-long values, whitespace, control bytes, non-ASCII bytes and embedded NULs are all rejected
// by the check, by the encoder and by the decoder.
TEST(WakeMessage, UnsoundValuesAreNotSentOrTaken) {
  const std::string unsound[] = {
      std::string(kMaxStartupIdLength + 1, 'x'),
      "with space",
      "tab\there",
      "bell\a",
      "caf\xc3\xa9",  // printable ASCII only
      std::string("nul\0byte", 8),
  };
  for (const auto& value : unsound) {
    EXPECT_FALSE(is_startup_value(value)) << value;
    EXPECT_EQ(encode_wake_message({value, value}), "") << value;
    EXPECT_EQ(decode_wake_message("desktop-startup-id=" + value + "\n"), WakeRequest{}) << value;
  }
  // An empty string is not a sound startup value either.
  EXPECT_FALSE(is_startup_value(""));
}

TEST(WakeMessage, WhatARunningCopyTakesFromAnyConnection) {
  struct Case {
    std::string bytes;
    WakeRequest request;
  };
  // Keys are case-sensitive, and the value runs from the first '=' to the line feed. The first
  // sound startup id wins and an unsound one is skipped, and a trailing carriage return makes a
  // value unsound. The last two cases pin the bound: the 23-byte line ends exactly at
  // kMaxWakeMessage, and one byte later its line feed falls outside, so the line is dropped.
  const Case cases[] = {
      {"", {}},
      {"\n", {}},  // what earlier starts sent
      {"desktop-startup-id=a\n", {"a", ""}},
      {"desktop-startup-id=a", {}},  // cut off before its line feed
      {"desktop-startup-id=a\ndesktop-startup-id=b\n", {"a", ""}},
      {"desktop-startup-id=bad value\ndesktop-startup-id=b\n", {"b", ""}},
      {"Desktop-Startup-Id=a\nactivation-token=t\n", {"", "t"}},
      {"activation-token=t=u\n", {"", "t=u"}},
      {"noise\n=x\nactivation-token=\n", {}},
      {"desktop-startup-id=a\r\n", {}},
      {std::string(kMaxWakeMessage, 'z') + "\ndesktop-startup-id=late\n", {}},
      {std::string(kMaxWakeMessage - 22, '\n') + "desktop-startup-id=cut\n", {}},
      {std::string(kMaxWakeMessage - 23, '\n') + "desktop-startup-id=fit\n", {"fit", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_wake_message(c.bytes), c.request) << c.bytes.substr(0, 60);
  }
}

}  // namespace
}  // namespace brenvo::main
