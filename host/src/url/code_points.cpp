/*
 * Converts between UTF-8 bytes and code points for the URL code: a decoder for input taken as
 * valid, an encoder for one code point, and a lossy decoder that turns malformed input into
 * U+FFFD.
 */
#include "url/code_points.hpp"

#include <cstdint>

namespace brenvo::url::detail {

// The lead byte alone fixes the length, and continuation bytes are not checked; e.g. E2 82 AC:
// 0x02, then (0x02<<6)|0x02 = 0x82, then (0x82<<6)|0x2C = 0x20AC.
std::u32string decode_valid_utf8(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    std::size_t extra = 0;
    char32_t c = b0;
    if (b0 >= 0xF0) {
      extra = 3;
      c = b0 & 0x07u;
    } else if (b0 >= 0xE0) {
      extra = 2;
      c = b0 & 0x0Fu;
    } else if (b0 >= 0xC0) {
      extra = 1;
      c = b0 & 0x1Fu;
    }
    // The i + k bound keeps reads inside the input when the last sequence is cut short; i then
    // moves past the end and the loop stops.
    for (std::size_t k = 1; k <= extra && i + k < utf8.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    }
    out.push_back(c);
    i += extra + 1;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Picks the one- to four-byte form by range; e.g. 0x20AC is below 0x10000, so it becomes the
  // three bytes E2 82 AC.
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string decode_utf8_lossy(std::string_view bytes) {
  // The Encoding Standard's UTF-8 decoder: a sequence that breaks off yields one
  // U+FFFD and the offending byte is looked at again.
  constexpr char32_t kReplacement = 0xFFFD;
  std::string out;
  out.reserve(bytes.size());
  char32_t code_point = 0;
  int needed = 0;
  int seen = 0;
  // Narrowed by E0, ED, F0 or F4 for the next byte only, which keeps out overlong forms,
  // surrogates and values past U+10FFFF.
  unsigned lower = 0x80, upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      ++i;
      if (b < 0x80) {
        out.push_back(static_cast<char>(b));
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        code_point = b & 0x1Fu;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        code_point = b & 0x0Fu;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        code_point = b & 0x07u;
      } else {
        append_utf8(out, kReplacement);
      }
      continue;
    }
    // E.g. E0 80: E0 raises lower to 0xA0, 0x80 is below it, so one U+FFFD is written and 0x80 is
    // read again as a lead byte, giving a second.
    if (b < lower || b > upper) {
      // Not consumed: the byte starts afresh after the replacement.
      code_point = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      append_utf8(out, kReplacement);
      continue;
    }
    ++i;
    lower = 0x80;
    upper = 0xBF;
    code_point = (code_point << 6) | (b & 0x3Fu);
    if (++seen == needed) {
      append_utf8(out, code_point);
      code_point = 0;
      needed = seen = 0;
    }
  }
  // Input that ends mid-sequence, e.g. E2 82, yields one U+FFFD for the whole unfinished sequence.
  if (needed != 0) append_utf8(out, kReplacement);
  return out;
}

}  // namespace brenvo::url::detail
