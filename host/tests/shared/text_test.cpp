/*
 * Table checks for two text helpers. trim_white_space strips only Unicode white space, including
 * multi-byte forms, from both ends and keeps inner spaces. utf8_error gives nullopt for valid
 * text; otherwise it gives a message with the bad sequence's byte length and start index, with a
 * separate message for a sequence cut short at the end.
 */
#include "shared/text.hpp"

#include <gtest/gtest.h>

namespace brenvo::shared {
namespace {

TEST(SharedText, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  abc  ", "abc"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},      // NO-BREAK SPACE, IDEOGRAPHIC SPACE
      {"\xE2\x80\xA8x\xE2\x80\xAF", "x"},  // LINE SEPARATOR, NARROW NBSP
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // a byte-order mark is not white space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // nor is ZERO WIDTH SPACE
      {"a b", "a b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(SharedText, Utf8ErrorsNameLengthAndIndex) {
  struct Case {
    std::string_view in;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"plain ascii", std::nullopt},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", std::nullopt},
      {"ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xE2\x82\x41", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"x\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 1"},  // overlong
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},   // surrogate
      {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ok\xE2\x82", "incomplete utf-8 byte sequence from index 2"},
      {"\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0"},
  };
  // An overlong form or a surrogate is reported as one bad byte at its lead, not as the whole
  // three-byte run.
  for (const auto& c : cases)
    EXPECT_EQ(utf8_error(c.in), c.error) << c.in;
}

}  // namespace
}  // namespace brenvo::shared
