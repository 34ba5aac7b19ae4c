/*
 * Tests the version parser, its normalisation and the comparisons built on it, each as a table of
 * inputs with the expected canonical text or verdict. parse_semver accepts the strict grammar
 * only. normalize_version first trims white space and drops leading lower-case v's, then parses.
 * is_newer_version and is_same_version normalise both sides, and a side that does not normalise
 * makes them give false. compare_versions is checked over every pair of one sorted list: it orders
 * by precedence first, then by build metadata, so it gives equal only for identical texts.
 */
#include "updater/semver.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brenvo::updater {
namespace {

TEST(UpdaterSemver, ParsesTheGrammarAndWritesCanonicalText) {
  // One row of the table: the input and the text to_canonical_text must give back, where a null
  // canonical marks input that must not parse.
  struct Case {
    const char* text;
    const char* canonical;  // nullptr: does not parse
  };
  // The 64-bit rows bound the number parts: 18446744073709551615 is the largest unsigned 64-bit
  // value and parses, while one more is refused instead of wrapping.
  const Case cases[] = {
      {"1.2.3", "1.2.3"},
      {"0.0.0", "0.0.0"},
      {"18446744073709551615.0.0", "18446744073709551615.0.0"},
      {"18446744073709551616.0.0", nullptr},  // above 64 bits
      {"1.2.3-alpha.1.x-y", "1.2.3-alpha.1.x-y"},
      {"1.2.3-0", "1.2.3-0"},
      {"1.2.3-01", nullptr},  // numeric pre-release with a leading zero
      {"1.2.3-0a", "1.2.3-0a"},
      {"1.2.3+001.b-c", "1.2.3+001.b-c"},  // build identifiers may have leading zeros
      {"1.2.3-rc.1+build.5", "1.2.3-rc.1+build.5"},
      {"1.2.3-a-b+c-d", "1.2.3-a-b+c-d"},
      {"1.2", nullptr},
      {"1.2.3.4", nullptr},
      {"01.2.3", nullptr},
      {"1.02.3", nullptr},
      {"1.2.03", nullptr},
      {"V1.2.3", nullptr},
      {"v1.2.3", nullptr},  // the "v" belongs to normalisation, not to the grammar
      {" 1.2.3", nullptr},
      {"1.2.3 beta", nullptr},
      {"1.2.3-", nullptr},
      {"1.2.3+", nullptr},
      {"1.2.3-a..b", nullptr},
      {"1.2.3+a+b", nullptr},
      {"1.2.3-a_b", nullptr},
      {"1.2.-3", nullptr},
      {"", nullptr},
  };
  // ASSERT_TRUE ends the whole test at the first expected-valid input that fails to parse, so *v
  // is never read from an empty optional.
  for (const Case& c : cases) {
    const auto v = parse_semver(c.text);
    if (c.canonical == nullptr) {
      EXPECT_FALSE(v.has_value()) << c.text;
    } else {
      ASSERT_TRUE(v.has_value()) << c.text;
      EXPECT_EQ(to_canonical_text(*v), c.canonical);
    }
  }
}

TEST(UpdaterSemver, NormalisationTrimsAndDropsLowerCaseVs) {
  struct Case {
    const char* text;
    const char* canonical;
  };
  // Only lower-case v's are stripped, any number of them in a row, and the trim covers Unicode
  // spaces such as U+00A0 and U+3000. "vvv" leaves nothing to parse and fails.
  const Case cases[] = {
      {"vv1.2.3", "1.2.3"},
      {" \t1.2.3\n", "1.2.3"},
      {"\u00a0v1.2.3\u3000", "1.2.3"},  // Unicode white space around
      {"V1.2.3", nullptr},
      {"v 1.2.3", nullptr},  // white space after the v stays
      {"vvv", nullptr},
  };
  for (const Case& c : cases) {
    const auto v = normalize_version(c.text);
    if (c.canonical == nullptr) {
      EXPECT_FALSE(v.has_value()) << c.text;
    } else {
      ASSERT_TRUE(v.has_value()) << c.text;
      EXPECT_EQ(to_canonical_text(*v), c.canonical);
    }
  }
}

TEST(UpdaterSemver, IsNewerVersionFollowsPrecedenceThenBuildMetadata) {
  struct Case {
    const char* current;
    const char* candidate;
    bool newer;
  };
  // The build-metadata rows show how identifiers compare once precedence is equal: numeric before
  // alphanumeric ("+1" < "+a"), text compared character by character ("+ab" < "+b"), a longer list
  // after its prefix ("+a" < "+a.b"), and "+01" after "+1". The 20- and 21-digit pre-release row
  // shows numeric identifiers past 64 bits still compare by size.
  const Case cases[] = {
      {"1.2.3", "v1.2.4", true},
      {"v1.2.3", "1.2.3", false},
      {" 1.2.3 ", "vv1.2.4", true},
      {"1.2.3", "V1.2.4", false},
      {"1.2", "1.3", false},
      {"1.2.3", "01.2.4", false},
      {"garbage", "1.2.3", false},
      {"1.2.3", "1.10.0", true},
      {"1.10.0", "1.9.9", false},
      {"18446744073709551614.0.0", "18446744073709551615.0.0", true},
      // pre-release
      {"1.2.3-beta", "1.2.3", true},
      {"1.2.3", "1.2.3-beta", false},
      {"1.2.3-alpha.2", "1.2.3-alpha.10", true},
      {"1.2.3-alpha", "1.2.3-1", false},
      {"1.2.3-1", "1.2.3-alpha", true},
      {"1.2.3-alpha", "1.2.3-alpha.1", true},
      {"1.2.3-alpha.beta", "1.2.3-beta", true},
      {"1.2.3-rc.1", "1.2.3-rc.1", false},
      {"1.2.3-99999999999999999999", "1.2.3-100000000000000000000", true},
      // build metadata
      {"1.2.3", "1.2.3+b", true},
      {"1.2.3+b", "1.2.3", false},
      {"1.2.3+9", "1.2.3+10", true},
      {"1.2.3+10", "1.2.3+9", false},
      {"1.2.3+1", "1.2.3+01", true},
      {"1.2.3+01", "1.2.3+1", false},
      {"1.2.3+a", "1.2.3+1", false},
      {"1.2.3+1", "1.2.3+a", true},
      {"1.2.3+a", "1.2.3+a.b", true},
      {"1.2.3+a", "1.2.3+a", false},
      {"1.2.3+ab", "1.2.3+b", true},
      {"1.2.3+a", "1.2.3+ab", true},
      {"1.2.3-rc+z", "1.2.3", true},  // pre-release decides before build metadata
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_newer_version(c.current, c.candidate), c.newer)
        << c.current << " -> " << c.candidate;
  }
}

TEST(UpdaterSemver, TheOrderIsTotalAndEqualOnlyWhenIdentical) {
  // The list is in ascending order, so the expected result for any pair is the comparison of their
  // positions. i <=> j is equal only on the diagonal, so "1.0.0+1" and "1.0.0+01" must differ even
  // though their numeric values match.
  const char* ordered[] = {"1.0.0-1",   "1.0.0-2", "1.0.0-10", "1.0.0-a",  "1.0.0-a.1", "1.0.0-b",
                           "1.0.0-b+1", "1.0.0",   "1.0.0+1",  "1.0.0+01", "1.0.0+2",   "1.0.0+a",
                           "1.0.0+a.0", "1.0.1",   "1.1.0",    "2.0.0"};
  for (std::size_t i = 0; i < std::size(ordered); ++i) {
    for (std::size_t j = 0; j < std::size(ordered); ++j) {
      const auto a = parse_semver(ordered[i]);
      const auto b = parse_semver(ordered[j]);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(compare_versions(*a, *b), i <=> j) << ordered[i] << " vs " << ordered[j];
    }
  }
}

// Build metadata counts as part of the version here. Both sides must normalise, so "x" is not the
// same as "x".
TEST(UpdaterSemver, SameVersionIncludesBuildMetadata) {
  EXPECT_TRUE(is_same_version("v1.2.4", "1.2.4"));
  EXPECT_TRUE(is_same_version(" 1.2.4", "1.2.4"));
  EXPECT_FALSE(is_same_version("1.2.4+a", "1.2.4"));
  EXPECT_FALSE(is_same_version("V1.2.4", "1.2.4"));
  EXPECT_FALSE(is_same_version("x", "x"));
}

}  // namespace
}  // namespace brenvo::updater
