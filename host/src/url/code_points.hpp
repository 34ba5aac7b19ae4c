#pragma once
// UTF-8 to code points and back, as the parser walks the input one code point at a time.
#include <string>
#include <string_view>

namespace brenvo::url::detail {

// The code points of text that is already known to be valid UTF-8.
std::u32string decode_valid_utf8(std::string_view utf8);

void append_utf8(std::string& out, char32_t c);

// UTF-8 decode without BOM: every ill-formed sequence becomes U+FFFD, so the result
// is always valid UTF-8. Used on percent-decoded bytes, which can hold anything.
std::string decode_utf8_lossy(std::string_view bytes);

inline bool is_ascii_alpha(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
inline bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool is_ascii_alphanumeric(char32_t c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
inline char32_t ascii_lower(char32_t c) {
  return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
}

}  // namespace brenvo::url::detail
