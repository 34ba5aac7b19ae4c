#include <gtest/gtest.h>

#include <string>

#include "i18n/locales.hpp"

namespace brenvo::i18n {
namespace {

struct TagCase {
  std::string tag;
  std::size_t index;
};

TEST(i18n_resolve, MatchesExactThenPrimarySubtag) {
  const TagCase cases[] = {
      {"en", 0},
      {"pt_br", 3},
      {"PT-br", 3},
      {" fr-CA ", 4},
      {"zh-TW", 6},
      {"ar-EG", 11},
      {"ja_JP", 7},
      {"en-US", 0},
      {"de", 5},
      {"tr", 1},
      {"ES", 2},
      {"pt", 3},
      {"pt-PT", 3},
      {"zh", 6},
      {"zh-Hant-HK", 6},
      {"zh-cn", 6},
      {"en-GB", 0},
      {"ko-KR", 8},
      {"hi_IN", 9},
      {"id", 10},
      {"fr-x-private", 4},
      {"de-1996", 5},
      // White_Space beyond ASCII is trimmed too: U+00A0 and U+3000 around the tag.
      {"\u00a0de\u3000", 5},
      {"\t\nja\r", 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_locale(c.tag), c.index) << '"' << c.tag << '"';
}

TEST(i18n_resolve, RefusedShapesAndUnlistedTagsGiveEnglish) {
  const std::string cases[] = {
      "",
      "   ",
      "e",        // one letter: too short
      "english",  // first subtag of 7 letters
      "de-",      // empty subtags
      "-de",
      "de--at",
      "de_",
      "de-abcdefghi",  // subtag of 9 characters
      "d\u00e9",       // accented letter, not ASCII
      "de-\u00e9",
      "d1",     // digit in the first subtag
      "de at",  // inner blank
      "de.at",
      "xx",  // well formed, not listed
      "sr-Latn",
      "de-abcdefgh-abcdefgh-abcdefgh-abcdefgh",  // 38 bytes: too long though de is listed
      std::string("de\0", 3),
  };
  for (const auto& tag : cases)
    EXPECT_EQ(resolve_locale(tag), 0u) << '"' << tag << '"';
}

TEST(i18n_resolve, LengthLimitIsOnTheTrimmedTagInBytes) {
  // "de" and subtags of 8 letters: 35 bytes is accepted, 36 is not.
  const std::string tag35 = "de-abcdefgh-abcdefgh-abcdefgh-abcde";
  const std::string tag36 = "de-abcdefgh-abcdefgh-abcdefgh-abcdef";
  ASSERT_EQ(tag35.size(), 35u);
  ASSERT_EQ(tag36.size(), 36u);
  EXPECT_EQ(resolve_locale(tag35), 5u);
  EXPECT_EQ(resolve_locale(tag36), 0u);
  EXPECT_EQ(resolve_locale("   " + tag35 + "\u2003"), 5u);
}

}  // namespace
}  // namespace brenvo::i18n
