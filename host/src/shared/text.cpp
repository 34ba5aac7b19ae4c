/*
 * Decodes UTF-8 one scalar value at a time and builds three tools on that: trimming Unicode white
 * space at both ends, naming the first invalid or cut-short sequence, and making text printable by
 * escaping control characters and bad bytes. decode_at accepts only well-formed sequences,
 * refusing overlong forms, surrogates and values above U+10FFFF. decode_before walks back to a
 * lead byte and checks it with decode_at.
 */
#include "shared/text.hpp"

#include <cstdint>

#include "shared/hex.hpp"

namespace brenvo::shared {
namespace {

struct Decoded {
  char32_t c = 0;
  std::size_t length = 0;  // 0: not a valid sequence at this position
};

// Decodes one scalar value at `pos`; length 0 means invalid or cut short.
Decoded decode_at(std::string_view s, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need = 0;
  char32_t c = 0;
  // These bounds apply to the second byte only. After E0 it must be A0..BF and after F0 it must be
  // 90..BF, which refuses overlong forms. After ED it must be 80..9F, which refuses surrogates.
  // After F4 it must be 80..8F, which caps values at U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0Fu;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07u;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (pos + k >= s.size()) return {};
    const auto b = static_cast<unsigned char>(s[pos + k]);
    if (b < lo || b > hi) return {};
    lo = 0x80;
    hi = 0xBF;
    // For E2 82 AC, c goes 0x2, then 0x82, then 0x20AC.
    c = (c << 6) | (b & 0x3Fu);
  }
  return {c, need + 1};
}

// Decodes the scalar value that ends at `end` (exclusive), walking back.
Decoded decode_before(std::string_view s, std::size_t end) {
  std::size_t start = end;
  for (int k = 0; k < 4 && start > 0; ++k) {
    --start;
    if ((static_cast<unsigned char>(s[start]) & 0xC0u) != 0x80u) break;
  }
  const Decoded d = decode_at(s, start);
  // The decoded length must end exactly at end, so a stray continuation byte stops trimming there.
  if (d.length != end - start) return {};
  return d;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const Decoded d = decode_at(s, begin);
    if (d.length == 0 || !is_white_space(d.c)) break;
    begin += d.length;
  }
  std::size_t end = s.size();
  while (end > begin) {
    const Decoded d = decode_before(s, end);
    if (d.length == 0 || !is_white_space(d.c)) break;
    end -= d.length;
  }
  return s.substr(begin, end - begin);
}

std::optional<std::string> utf8_error(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {  // most text is ASCII
      ++pos;
      continue;
    }
    const Decoded d = decode_at(s, pos);
    if (d.length != 0) {
      pos += d.length;
      continue;
    }
    // Count how many bytes form a valid prefix, to tell a cut-short sequence
    // at the end from an invalid one.
    const auto b0 = static_cast<unsigned char>(s[pos]);
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    }
    std::size_t valid = 1;
    if (need == 0) valid = 0;
    for (std::size_t k = 1; need != 0 && k <= need; ++k) {
      if (pos + k >= s.size()) {
        // A cut-short sequence is reported only when each byte present fits: E2 82 at the end is
        // incomplete, but E2 41 is one invalid byte.
        return "incomplete utf-8 byte sequence from index " + std::to_string(pos);
      }
      const auto b = static_cast<unsigned char>(s[pos + k]);
      if (b < lo || b > hi) break;
      lo = 0x80;
      hi = 0xBF;
      ++valid;
    }
    const std::size_t n = valid == 0 ? 1 : valid;
    return "invalid utf-8 sequence of " + std::to_string(n) + " bytes from index " +
           std::to_string(pos);
  }
  return std::nullopt;
}

std::string printable(std::string_view text, std::size_t max) {
  std::string out;
  std::size_t at = 0;
  // max counts input bytes: a character begun before it is copied whole, and escapes lengthen the
  // output.
  while (at < text.size() && at < max) {
    const Decoded d = decode_at(text, at);
    // A failed decode leaves c at 0, so invalid bytes take the escape path too, one byte per step;
    // a lone FF becomes \xff.
    const bool control = d.c < 0x20 || (d.c >= 0x7F && d.c <= 0x9F);
    if (d.length > 0 && !control) {
      out.append(text.substr(at, d.length));
      at += d.length;
      continue;
    }
    out += "\\x";
    append_hex(out, static_cast<unsigned char>(text[at++]));
  }
  if (at < text.size()) out += "…";
  return out;
}

}  // namespace brenvo::shared
