/*
 * Tests the two pieces of the agent wire format. AnswerLine gathers socket bytes up to the first
 * line feed within a byte bound, and agent_request_line writes one compact JSON request line.
 */
#include "core_client/agent_protocol.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenvo::core_client {
namespace {

using Status = AnswerLine::Status;

// The answer as the socket delivers it, in pieces, split at every possible place.
TEST(CoreClientAnswerLine, SameLineHoweverTheBytesArrive) {
  const std::string stream = "{\"ok\":true}\r\nrest";
  // Every cut from 0 to the full length is tried; the bytes after the line feed never become part
  // of the line.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    AnswerLine line(1000);
    Status status = line.append(stream.substr(0, cut));
    if (status != Status::kComplete) status = line.append(stream.substr(cut));
    EXPECT_EQ(status, Status::kComplete) << cut;
    EXPECT_EQ(line.line(), "{\"ok\":true}") << cut;
  }
}

// Only a single carriage return directly before the line feed is dropped; once a line is complete,
// later appends leave it unchanged.
TEST(CoreClientAnswerLine, CarriageReturnGoesOnlyBeforeALineFeed) {
  AnswerLine cut_short(100);
  EXPECT_EQ(cut_short.append("abc\r"), Status::kNeedMore);
  EXPECT_EQ(cut_short.line(), "abc\r");

  AnswerLine two(100);
  EXPECT_EQ(two.append("abc\r\r\n"), Status::kComplete);
  EXPECT_EQ(two.line(), "abc\r");
  EXPECT_EQ(two.append("more\n"), Status::kComplete);
  EXPECT_EQ(two.line(), "abc\r");
}

// The bound covers the line without its line feed, and an overrun is reported as soon as it
// happens, without waiting for the line feed.
TEST(CoreClientAnswerLine, BoundCountsTheLineWithoutItsLineFeed) {
  AnswerLine at(3);
  EXPECT_EQ(at.append("ab"), Status::kNeedMore);
  EXPECT_EQ(at.append("c\nzzzz"), Status::kComplete);
  EXPECT_EQ(at.line(), "abc");

  AnswerLine over(3);
  EXPECT_EQ(over.append("ab"), Status::kNeedMore);
  EXPECT_EQ(over.append("cd"), Status::kTooLong);

  AnswerLine over_before_feed(3);
  EXPECT_EQ(over_before_feed.append("abcd\n"), Status::kTooLong);
}

// Keys come out sorted by byte value, so "B" precedes "b"; the largest 64-bit id is printed in
// full, and a newline or quote inside a string is escaped.
TEST(CoreClientRequestLine, CompactWithKeysInByteOrder) {
  EXPECT_EQ(agent_request_line(1, "status", nullptr, ""),
            "{\"id\":1,\"method\":\"status\",\"params\":null,\"token\":\"\"}\n");
  EXPECT_EQ(agent_request_line(18446744073709551615ULL, "m\n\"", Json::parse(R"({"b":1,"B":2})"),
                               "t\xc3\xa9"),
            "{\"id\":18446744073709551615,\"method\":\"m\\n\\\"\",\"params\":{\"B\":2,\"b\":1},"
            "\"token\":\"t\xc3\xa9\"}\n");
}

}  // namespace
}  // namespace brenvo::core_client
