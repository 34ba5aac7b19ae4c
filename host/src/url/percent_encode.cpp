/*
 * Implements the URL percent-encode sets as nested predicates, plus encoding and decoding over
 * them. in_encode_set picks a predicate for each EncodeSet. Both append_percent_encoded overloads
 * ask it per code point or byte and write each encoded byte as '%' plus two upper-case hex digits.
 * percent_decode turns each valid %XX triple back into its byte.
 */
#include "url/percent_encode.hpp"

#include "shared/hex.hpp"
#include "url/code_points.hpp"

namespace brenvo::url {
namespace {

bool in_query_set(char32_t c) {
  return c < 0x20 || c > 0x7E || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}

bool in_path_set(char32_t c) {
  return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}

bool in_userinfo_set(char32_t c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= ']') || c == '|';
}

void append_byte_encoded(std::string& out, unsigned char b) {
  out.push_back('%');
  shared::append_hex(out, b, shared::HexDigits::upper);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(char32_t c, EncodeSet set) {
  switch (set) {
    case EncodeSet::c0_control:
      return c < 0x20 || c > 0x7E;
    case EncodeSet::fragment:
      return c < 0x20 || c > 0x7E || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query:
      return in_query_set(c);
    case EncodeSet::special_query:
      return in_query_set(c) || c == '\'';
    case EncodeSet::path:
      return in_path_set(c);
    case EncodeSet::userinfo:
      return in_userinfo_set(c);
    case EncodeSet::component:
      return in_userinfo_set(c) || (c >= '$' && c <= '&') || c == '+' || c == ',';
  }
  // Reached only for a value outside the enumerators, and such a value encodes everything.
  return true;
}

void append_percent_encoded(std::string& out, char32_t c, EncodeSet set) {
  // Every set holds all code points above U+007E, so only ASCII reaches the narrowing cast below.
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  std::string bytes;
  // For instance U+00E9 gives the bytes C3 A9 and so the text "%C3%A9".
  detail::append_utf8(bytes, c);
  for (const char b : bytes)
    append_byte_encoded(out, static_cast<unsigned char>(b));
}

void append_percent_encoded(std::string& out, std::string_view utf8, EncodeSet set) {
  for (const char ch : utf8) {
    const auto b = static_cast<unsigned char>(ch);
    if (in_encode_set(b, set)) {
      append_byte_encoded(out, b);
    } else {
      out.push_back(ch);
    }
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' not followed by two hex digits is copied as it is: "%4a%zz" decodes to "J%zz".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace brenvo::url
