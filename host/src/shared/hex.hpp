#pragma once
// Bytes written as hexadecimal digits, and the SHA-256 digest as the program and the agent
// name things by it (the socket, a consent's text, the pilot network's ids).
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace brenvo::shared {

enum class HexDigits { lower, upper };

// The two digits of `byte`, high first, appended to `out`.
void append_hex(std::string& out, unsigned char byte, HexDigits digits = HexDigits::lower);

// The bytes, two digits each, in their order.
std::string hex_of(std::span<const unsigned char> bytes, HexDigits digits = HexDigits::lower);

// The first `bytes` bytes (at most 32) of the SHA-256 digest of `text`, in lower-case digits.
std::string sha256_hex(std::string_view text, std::size_t bytes = 32);

}  // namespace brenvo::shared
