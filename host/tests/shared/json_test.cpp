#include "shared/json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenvo::shared {
namespace {

TEST(SharedJson, ParsesOneValueWithWhiteSpaceAround) {
  auto r = parse_json(" \n{\"a\":1} \t");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value()["a"], 1);
}

TEST(SharedJson, ErrorsEndWithLineAndColumn) {
  const std::string_view bad[] = {"", "{\"a\":}", "{\"a\":1}\n{\"b\":2}", "[1,\n 2,\n x]", "1E400"};
  for (auto text : bad) {
    auto r = parse_json(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_TRUE(r.error().text.find(" at line ") != std::string::npos) << r.error().text;
    EXPECT_FALSE(r.error().text.starts_with("[json.exception")) << r.error().text;
  }
  EXPECT_TRUE(parse_json("[1,\n 2,\n x]").error().text.ends_with(" at line 3 column 2"))
      << parse_json("[1,\n 2,\n x]").error().text;
}

// The reader underneath takes a NUL byte for the end of the text; here it is an error
// wherever it stands, after a whole value worded as other input after it.
TEST(SharedJson, NulByteIsAnErrorWhereverItStands) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string error;  // how the error ends
  };
  const std::vector<Case> cases = {
      {"{\"ok\":true}\0{\"ok\":false}"s,
       "invalid literal; last read: '<U+0000>'; expected end of input at line 1 column 12"},
      {"{}\0"s, "; expected end of input at line 1 column 3"},
      {"12\0"s, "; expected end of input at line 1 column 3"},
      {"{}\n \0"s, "; expected end of input at line 2 column 2"},
      {"\0"s, "invalid literal; last read: '<U+0000>' at line 1 column 1"},
      {"{\"a\":\0}"s, "invalid literal; last read: '<U+0000>' at line 1 column 6"},
      {"[1,\0 2]"s, "'<U+0000>' at line 1 column 4"},
      // Inside a string the reader itself refuses it.
      {"\"a\0\""s,
       "control character U+0000 (NUL) must be escaped to \\u0000; last read: "
       "'\"a<U+0000>' at line 1 column 3"},
      // An error before the NUL is the error, as is nesting too deep before it.
      {"[1 2]\0"s, "unexpected number literal; expected ']' at line 1 column 4"},
      {std::string(600, '[') + "\0"s, "nesting deeper than 512 levels at line 1 column 513"},
  };
  for (const auto& c : cases) {
    auto r = parse_json(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_TRUE(r.error().text.ends_with(c.error)) << r.error().text;
    EXPECT_TRUE(r.error().text.starts_with("syntax error") || r.error().text.starts_with("nesting"))
        << r.error().text;
  }
  // Other input after a value reads the same way.
  EXPECT_TRUE(
      parse_json("{}x").error().text.ends_with("; expected end of input at line 1 column 3"));
  // An escaped NUL is text like any other.
  EXPECT_EQ(parse_json("\"a\\u0000\"").value().get<std::string>(), "a"s + '\0');
}

std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// Too deep is an ordinary parse error with its position; nothing that walks the value
// afterwards (writing, copying, freeing) can meet more than the bound.
TEST(SharedJson, NestingBeyondTheBoundIsAParseError) {
  auto at_bound = parse_json(nested(kMaxJsonDepth));
  ASSERT_TRUE(at_bound.ok()) << at_bound.error().text;
  EXPECT_EQ(to_compact_json(at_bound.value()), nested(kMaxJsonDepth));

  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {nested(kMaxJsonDepth + 1), "nesting deeper than 512 levels at line 1 column 513"},
      {nested(100'000), "nesting deeper than 512 levels at line 1 column 513"},
      {"{\"id\":" + nested(65'000) + "}", "nesting deeper than 512 levels at line 1 column 518"},
      {"{\"a\":\n" + std::string(600, '['), "nesting deeper than 512 levels at line 2 column 512"},
      // A syntax error before the bracket that goes too deep is the error.
      {"[1 2" + nested(600), "at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto r = parse_json(c.text);
    ASSERT_FALSE(r.ok()) << c.text.substr(0, 20);
    EXPECT_TRUE(r.error().text.ends_with(c.error)) << r.error().text;
  }
  EXPECT_FALSE(parse_json("[1 2" + nested(600)).error().text.starts_with("nesting"));
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(parse_json("[\"" + std::string(5000, '[') + "\\\"{\"]").ok());
  // A caller may ask for less, never for more.
  EXPECT_TRUE(
      parse_json(nested(3), 2).error().text.ends_with("deeper than 2 levels at line 1 column 3"));
  EXPECT_FALSE(parse_json(nested(kMaxJsonDepth + 1), 100'000).ok());
}

TEST(SharedJson, WritesCompactWithKeysInByteOrder) {
  auto v = parse_json(R"({"b":1,"a":{"z":null,"Z":[true]},"é":"x","A":"\u00e9"})").value();
  EXPECT_EQ(to_compact_json(v),
            "{\"A\":\"\xC3\xA9\",\"a\":{\"Z\":[true],\"z\":null},\"b\":1,\"\xC3\xA9\":\"x\"}");
}

TEST(SharedJson, WriterNeverThrowsOnBadUtf8) {
  Json v = std::string("a\xFF");
  EXPECT_EQ(to_compact_json(v), "\"a\xEF\xBF\xBD\"");
}

// Values that nlohmann's == takes as equal but that are written differently are not the
// same: a text kept for one must never be given out for the other.
TEST(SharedJson, SameJsonMeansTheSameText) {
  const auto same = [](std::string_view a, std::string_view b) {
    return same_json(parse_json(a).value(), parse_json(b).value());
  };
  EXPECT_TRUE(same(R"({"a":[1,2.5,"x",null,true,{"b":-0.0}]})",
                   R"({"a":[1,2.5,"x",null,true,{"b":-0.0}]})"));
  EXPECT_TRUE(same("{}", "{}"));
  EXPECT_FALSE(same("1", "1.0"));
  EXPECT_FALSE(same("0.0", "-0.0"));
  EXPECT_FALSE(same(R"({"a":[1]})", R"({"a":[1.0]})"));
  EXPECT_FALSE(same("18446744073709551615", "1.8446744073709552e19"));
  EXPECT_FALSE(same(R"({"a":1})", R"({"b":1})"));
  EXPECT_FALSE(same(R"({"a":1})", R"({"a":1,"b":1})"));
  EXPECT_FALSE(same("[1,2]", "[2,1]"));
  EXPECT_FALSE(same("[1]", "[1,1]"));
  EXPECT_FALSE(same("null", "false"));
  EXPECT_FALSE(same(R"("1")", "1"));
  // Signed and unsigned integers of one value are written alike, but the check stays strict.
  EXPECT_FALSE(same_json(Json(std::int64_t{5}), Json(std::uint64_t{5})));
  for (const char* text : {"1", "1.0", "-0.0", R"({"a":[1,{"b":"c"}]})", "[]", "null"}) {
    const Json v = parse_json(text).value();
    EXPECT_EQ(same_json(v, parse_json(to_compact_json(v)).value()), true) << text;
  }
}

}  // namespace
}  // namespace brenvo::shared
