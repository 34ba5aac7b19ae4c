/*
 * Checks that decode_base64 accepts only padded text in the standard alphabet whose leftover bits
 * are zero and that holds no whitespace, refusing each other case in the table. It also checks
 * that output of encode_base64 decodes back to the same bytes, for lengths that give every padding
 * form.
 */
#include "updater/base64.hpp"

#include <gtest/gtest.h>

namespace brenvo::updater {
namespace {

TEST(UpdaterBase64, DecodesOnlyCanonicalStandardBase64) {
  struct Case {
    const char* text;
    const char* bytes;  // nullptr: refused
  };
  const Case cases[] = {
      {"", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"+/+/", "\xfb\xff\xbf"},
      {"QQ", nullptr},   // padding missing
      {"QQ=", nullptr},  // padding short
      {"QUI", nullptr},
      {"QR==", nullptr},  // leftover bits not zero
      {"QUJ=", nullptr},
      {"QU\nJD", nullptr},  // line break inside
      {"QUJD\n", nullptr},  // trimming is the caller's business
      {" QUJD", nullptr},
      {"QU JD", nullptr},
      {"-_-_", nullptr},  // the URL-safe alphabet
      {"QUJD====", nullptr},
      {"Q===", nullptr},
      {"QQ==QQ==", nullptr},  // padding in the middle
      {"QUJD*", nullptr},
  };
  for (const Case& c : cases) {
    const auto decoded = decode_base64(c.text);
    if (c.bytes == nullptr) {
      EXPECT_FALSE(decoded.has_value()) << c.text;
    } else {
      ASSERT_TRUE(decoded.has_value()) << c.text;
      EXPECT_EQ(*decoded, c.bytes);
    }
  }
}

TEST(UpdaterBase64, EncodingRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i)
    all += static_cast<char>(i);
  for (std::size_t n = 0; n < 8; ++n) {
    // Lengths n × 13 run 0, 13, … 91, whose remainders by 3 go 0, 1, 2 in turn, so each padding
    // form occurs; the start n × 7 varies the bytes, and 49 + 91 stays below 256.
    const std::string bytes = all.substr(n * 7, n * 13);
    const auto back = decode_base64(encode_base64(bytes));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, bytes);
  }
}

}  // namespace
}  // namespace brenvo::updater
