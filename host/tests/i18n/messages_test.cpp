#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/locales.hpp"
#include "i18n/message_table.hpp"
#include "i18n/messages.hpp"

namespace brenvo::i18n {
namespace {

// Puts the current locale back after a test that changes it.
class i18n_lookup : public ::testing::Test {
 protected:
  void TearDown() override { set_current_locale(0); }
};

TEST_F(i18n_lookup, EnglishUntilALocaleIsSet) {
  EXPECT_EQ(current_locale(), 0u);
  EXPECT_EQ(t("tray.open"), "Open Brenvo Compute");
  EXPECT_EQ(lookup_message("error.link.notHttps"), "Refusing a non-https link");
  EXPECT_EQ(t("tray.unknown"), "tray.unknown");
  EXPECT_EQ(t(""), "");
  EXPECT_EQ(t("tray"), "tray");            // a group is not a message
  EXPECT_EQ(t("Tray.open"), "Tray.open");  // ids are case-sensitive
}

TEST_F(i18n_lookup, CurrentLocaleIsOneWordAndStaysInTheTable) {
  set_current_locale(5);
  EXPECT_EQ(current_locale(), 5u);
  set_current_locale(kLocaleCount);
  EXPECT_EQ(current_locale(), 0u);
}

// A small table made from catalogue texts, as the built-in one is made.
HostMessageTable table_of(std::vector<std::string_view> texts) {
  return build_host_message_tables(texts);
}

TEST(i18n_table, FlattensNestedGroupsAndSkipsOtherKinds) {
  const auto table = table_of({R"({
    "a": {"b": "AB", "c": {"d": "ACD"}, "n": 1, "t": true, "z": null, "l": ["x"]},
    "top": "TOP", "empty": ""
  })"});
  ASSERT_EQ(table.size(), 1u);
  const MessageMap expected = {{"a.b", "AB"}, {"a.c.d", "ACD"}, {"top", "TOP"}, {"empty", ""}};
  EXPECT_EQ(table[0], expected);
}

TEST(i18n_table, UnparsableCatalogueLeavesItsMapEmpty) {
  const auto table = table_of({
      R"({"m": "English"})",
      R"({"m": "Deutsch"} trailing)",  // more than one value
      R"({"m": "Fran)",                // cut short
      "",                              // empty text
      "\xff",                          // not UTF-8
      R"({"m": "Español"})",
  });
  ASSERT_EQ(table.size(), 6u);
  for (std::size_t i = 1; i <= 4; ++i)
    EXPECT_TRUE(table[i].empty()) << i;
  EXPECT_EQ(table[5].at("m"), "Español");
  // White space around the one value is fine.
  EXPECT_EQ(table_of({" \n{\"m\": \"x\"}\n "})[0].at("m"), "x");
}

TEST(i18n_table, LookupFallsBackToEnglishThenToTheId) {
  const auto table = table_of({
      R"({"g": {"both": "EN both", "onlyEn": "EN only", "emptyEn": "", "emptyHere": "EN"}})",
      R"({"g": {"both": "DE both", "emptyHere": "", "onlyDe": "DE only"}})",
      R"(not json)",
  });
  struct Case {
    std::size_t locale;
    std::string id;
    std::string text;
  };
  const Case cases[] = {
      {1, "g.both", "DE both"},
      {1, "g.onlyEn", "EN only"},  // absent here: English
      {1, "g.emptyHere", "EN"},    // empty here: English
      {1, "g.onlyDe", "DE only"},
      {1, "g.emptyEn", ""},      // absent here, empty in English: English's empty text
      {1, "g.none", "g.none"},   // absent everywhere: the id
      {2, "g.both", "EN both"},  // unparsable catalogue: everything English
      {2, "g.onlyEn", "EN only"},
      {2, "g.none", "g.none"},
      {0, "g.emptyEn", ""},  // English itself empty: the empty text
      {0, "g.onlyDe", "g.onlyDe"},
      {7, "g.both", "EN both"},  // beyond the table: English
  };
  for (const auto& c : cases)
    EXPECT_EQ(lookup_in(table, c.locale, c.id), c.text) << c.id;

  // With English unparsable, what the current locale lacks shows as the id.
  const auto no_english = table_of({"{", R"({"x": "X"})"});
  EXPECT_EQ(lookup_in(no_english, 1, "x"), "X");
  EXPECT_EQ(lookup_in(no_english, 1, "y"), "y");
  EXPECT_EQ(lookup_in(HostMessageTable{}, 0, "y"), "y");
}

TEST(i18n_placeholders, FillsPairsInOrderOnTheCurrentText) {
  EXPECT_EQ(
      tv("error.agentStartFailed", {{"path", "/opt/b/quor-core"}, {"detail", "No such file"}}),
      "Could not start the Brenvo Compute agent (/opt/b/quor-core): No such file");
  // The path value holds "{detail}": the later pair fills it too.
  EXPECT_EQ(tv("error.agentStartFailed", {{"path", "/x/{detail}"}, {"detail", "D"}}),
            "Could not start the Brenvo Compute agent (/x/D): D");
  // In the other order the inserted "{path}" is found by the later pair as well.
  EXPECT_EQ(tv("error.agentStartFailed", {{"detail", "{path}"}, {"path", "P"}}),
            "Could not start the Brenvo Compute agent (P): P");
  const std::vector<Placeholder> pairs = {{"method", "wallet.drain"}};
  EXPECT_EQ(tv("error.methodNotAllowed", pairs), "This request is not allowed: wallet.drain");
}

TEST(i18n_placeholders, LiteralNonOverlappingReplacement) {
  struct Case {
    std::string text;
    std::vector<Placeholder> pairs;
    std::string result;
  };
  const Case cases[] = {
      {"a {x} b", {{"y", "Y"}}, "a {x} b"},          // name not in the text
      {"{x}{x} and {x}", {{"x", "1"}}, "11 and 1"},  // every occurrence
      {"{x}", {{"x", "{x}{x}"}}, "{x}{x}"},          // a value is not searched again
      {"{{x}}", {{"x", "v"}}, "{v}"},
      {"{x", {{"x", "v"}}, "{x"},
      {"{}", {{"", "E"}}, "E"},  // names are not checked
      {"{a.b} {a b}", {{"a.b", "1"}, {"a b", "2"}}, "1 2"},
      {"$1 {v}", {{"v", "\\0 $& <b>"}}, "$1 \\0 $& <b>"},  // values go in as they are
      {"{x}", {}, "{x}"},
      {"{x}", {{"x", ""}}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fill_placeholders(c.text, c.pairs), c.result) << c.text;
}

TEST_F(i18n_lookup, TextsFollowTheCurrentLocale) {
  // Switching locale changes texts; the id fallback does not depend on it.
  set_current_locale(resolve_locale("de"));
  const std::string german = t("error.methodNotAllowed");
  EXPECT_FALSE(german.empty());
  EXPECT_EQ(t("tray.unknown"), "tray.unknown");
  set_current_locale(resolve_locale("xx"));
  EXPECT_EQ(t("error.methodNotAllowed"), "This request is not allowed: {method}");
}

}  // namespace
}  // namespace brenvo::i18n
