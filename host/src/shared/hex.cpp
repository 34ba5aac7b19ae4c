/*
 * Writes bytes as hexadecimal text, two digits per byte, and hashes text with libsodium's SHA-256,
 * then writes a prefix of the digest in that form.
 */
#include "shared/hex.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace brenvo::shared {

void append_hex(std::string& out, unsigned char byte, HexDigits digits) {
  static constexpr char kLower[] = "0123456789abcdef";
  static constexpr char kUpper[] = "0123456789ABCDEF";
  const char* set = digits == HexDigits::upper ? kUpper : kLower;
  // The high nibble comes first: byte 0xA7 appends 'a' then '7'.
  out.push_back(set[byte >> 4]);
  out.push_back(set[byte & 0x0F]);
}

std::string hex_of(std::span<const unsigned char> bytes, HexDigits digits) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes)
    append_hex(out, b, digits);
  return out;
}

std::string sha256_hex(std::string_view text, std::size_t bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()),
                     text.size());
  // A request above the digest's 32 bytes is clamped, so sha256_hex(t, 100) gives 64 digits.
  return hex_of(std::span(digest).first(std::min(bytes, digest.size())));
}

}  // namespace brenvo::shared
