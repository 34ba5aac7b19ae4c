#include "shared/json.hpp"

#include <gtest/gtest.h>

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

TEST(SharedJson, WritesCompactWithKeysInByteOrder) {
  auto v = parse_json(R"({"b":1,"a":{"z":null,"Z":[true]},"é":"x","A":"\u00e9"})").value();
  EXPECT_EQ(to_compact_json(v),
            "{\"A\":\"\xC3\xA9\",\"a\":{\"Z\":[true],\"z\":null},\"b\":1,\"\xC3\xA9\":\"x\"}");
}

TEST(SharedJson, WriterNeverThrowsOnBadUtf8) {
  Json v = std::string("a\xFF");
  EXPECT_EQ(to_compact_json(v), "\"a\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace brenvo::shared
