/*
 * Checks the hex helpers. Each byte becomes two digits, high half first, in lower case unless
 * upper is asked for, and empty input gives empty text. The SHA-256 helper is compared with a
 * fixed digest, cut to a byte count that is capped at the digest's length.
 */
#include "shared/hex.hpp"

#include <gtest/gtest.h>

#include <array>

namespace brenvo::shared {
namespace {

TEST(SharedHex, BytesAreTwoDigitsEachHighFirst) {
  const std::array<unsigned char, 5> bytes{0x00, 0x0f, 0xa5, 0x5a, 0xff};
  EXPECT_EQ(hex_of(bytes), "000fa55aff");
  EXPECT_EQ(hex_of(bytes, HexDigits::upper), "000FA55AFF");
  EXPECT_EQ(hex_of({}), "");
  std::string out = "%";
  append_hex(out, 0xc3, HexDigits::upper);
  EXPECT_EQ(out, "%C3");
}

TEST(SharedHex, Sha256IsTheStandardDigestCutToItsFirstBytes) {
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(sha256_hex("abc"), abc);
  // Six bytes give twelve hex digits, hence substr(0, 12).
  EXPECT_EQ(sha256_hex("abc", 6), abc.substr(0, 12));
  EXPECT_EQ(sha256_hex("abc", 100), abc) << "no more than the digest";
  // The explicit length keeps the NUL byte, and comparing with "a" shows the input is not cut off
  // there.
  EXPECT_EQ(sha256_hex(std::string_view("a\0b", 3)), sha256_hex(std::string("a\0b", 3)));
  EXPECT_NE(sha256_hex(std::string_view("a\0b", 3)), sha256_hex("a"));
}

}  // namespace
}  // namespace brenvo::shared
