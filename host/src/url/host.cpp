/*
 * Turns the text of a URL host into a Host value and writes its serialised form. parse_host
 * chooses the route. Bracketed text goes through the IPv6 parser and serialiser. Input for a
 * non-special URL goes through the opaque-host check and percent-encoding. Any other input is
 * percent-decoded, decoded lossily as UTF-8 and put through domain to ASCII. That result is read
 * as IPv4 when its last label looks numeric, and otherwise kept as the domain. The helpers share
 * no state, only kIpv4Saturated and the digit helpers.
 */
#include "url/host.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "url/code_points.hpp"
#include "url/idna.hpp"
#include "url/percent_encode.hpp"

namespace brenvo::url {
namespace {

using detail::is_ascii_digit;
using detail::is_ascii_hex_digit;

// Values above this cannot be part of a valid IPv4 address; parsing saturates here so
// that long digit strings do not overflow.
constexpr std::uint64_t kIpv4Saturated = std::uint64_t{1} << 40;

// Every '.' ends a part and empty parts are kept, so "a..b." gives "a", "", "b", "" and "" gives
// one empty part; the result is never empty, which callers rely on when they call back().
std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The caller must already have checked that c is a decimal or hex digit; every other character
// falls through to the upper-case branch.
unsigned digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

// The IPv4 number parser: decimal, "0x" hexadecimal or "0" octal; nullopt on failure.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  // A "0x" or "0X" prefix means hex, and any other leading "0" with more after it means octal, so
  // "010" is 8 while "0" alone stays decimal zero.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // A bare prefix such as "0x" leaves nothing to read and counts as zero.
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : input) {
    const bool ok = radix == 16   ? is_ascii_hex_digit(static_cast<unsigned char>(c))
                    : radix == 10 ? is_ascii_digit(static_cast<unsigned char>(c))
                                  : (c >= '0' && c <= '7');
    if (!ok) return std::nullopt;
    value = value * radix + digit_value(c);
    // Past 2^40 the value stops growing; that is still above the largest value parse_ipv4 accepts
    // (2^32 - 1), so the part fails there instead of wrapping.
    if (value > kIpv4Saturated) value = kIpv4Saturated;
  }
  return value;
}

// A single trailing dot is ignored, so "1.2.3.4." looks at "4"; an input that is only "" is never
// a number. An all-digit last label counts even if too large, and otherwise the label must parse
// as an IPv4 number, so "a.0x1f" counts and "a.b" does not.
bool ends_in_a_number(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (const char c : last)
      all_digits = all_digits && c >= '0' && c <= '9';
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

shared::Result<std::uint32_t> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  // One trailing dot is dropped, as in ends_in_a_number; a lone empty part is kept and fails as a
  // number below.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return shared::fail("IPv4 address with too many parts");
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return shared::fail("invalid IPv4 address");
    numbers.push_back(*number);
  }
  // Every number but the last must fit one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return shared::fail("IPv4 address part out of range");
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return shared::fail("IPv4 address out of range");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(address);
}

// Writes the most significant byte first, as four decimal numbers.
std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFFu);
    if (shift > 0) out.push_back('.');
  }
  return out;
}

using Ipv6 = std::array<std::uint16_t, 8>;

// Pieces are filled left to right. compress records the piece index where "::" appeared, and at
// the end the pieces after it are moved to the end of the address.
shared::Result<Ipv6> parse_ipv6(std::string_view input) {
  const auto invalid = [] { return shared::fail("invalid IPv6 address"); };
  Ipv6 address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const auto at = [&](std::size_t i) -> char { return i < input.size() ? input[i] : '\0'; };
  const auto at_end = [&] { return pointer >= input.size(); };

  // A leading ':' is only allowed as "::"; a single one fails.
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return invalid();
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (!at_end()) {
    if (piece_index == 8) return invalid();
    // A ':' at the start of a piece means "::" (its first ':' ended the previous piece); a second
    // "::" fails.
    if (at(pointer) == ':') {
      if (compress) return invalid();
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits per piece; a fifth leaves a hex digit under the pointer, which fails
    // below as neither ':' nor the end.
    while (length < 4 && !at_end() && is_ascii_hex_digit(static_cast<unsigned char>(at(pointer)))) {
      value = value * 16 + digit_value(at(pointer));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.' && !at_end()) {
      // An IPv4 address in the last two pieces.
      if (length == 0) return invalid();
      // Step back over the digits just read as hex so they are read again as the first decimal
      // IPv4 number.
      pointer -= length;
      // The IPv4 part needs two pieces, so it may start no later than piece 6.
      if (piece_index > 6) return invalid();
      int numbers_seen = 0;
      while (!at_end()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return invalid();
          }
        }
        if (at_end() || !is_ascii_digit(static_cast<unsigned char>(at(pointer)))) return invalid();
        while (!at_end() && is_ascii_digit(static_cast<unsigned char>(at(pointer)))) {
          const unsigned number = digit_value(at(pointer));
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return invalid();
          } else {
            *ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return invalid();
          ++pointer;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return invalid();
      break;
    }
    // A ':' after a piece is consumed, but a ':' that ends the input fails.
    if (!at_end() && at(pointer) == ':') {
      ++pointer;
      if (at_end()) return invalid();
    } else if (!at_end()) {
      return invalid();
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // The pieces after "::" are moved to the end. For "1::2", parsing leaves [1,2,0,…] with compress
  // 1 and piece_index 2, so one swap exchanges pieces 1 and 7 and gives [1,0,0,0,0,0,0,2].
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return invalid();
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::size_t best_start = 8, best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0)
      ++j;
    // best_length starts at 1, so a single zero piece is never compressed; the strict '>' keeps
    // the first of equal runs.
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  // After "::" has been written, ignore0 skips the rest of that zero run.
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      // Only ':' is needed after a piece, because that piece already wrote its own ':'; so
      // [1,0,0,0,0,0,0,2] becomes "[1::2]".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    unsigned value = address[i];
    // Lower-case hex without leading zeros; a zero piece is written as "0".
    do {
      piece.insert(piece.begin(), kHex[value & 0xF]);
      value >>= 4;
    } while (value != 0);
    out += piece;
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

shared::Result<Host> parse_opaque_host(std::string_view input) {
  // All code points are checked before anything is encoded, so a forbidden one fails the host with
  // no partial output.
  for (const char32_t c : detail::decode_valid_utf8(input)) {
    if (is_forbidden_host_code_point(c)) return shared::fail("forbidden code point in host");
  }
  std::string out;
  for (const char32_t c : detail::decode_valid_utf8(input)) {
    append_percent_encoded(out, c, EncodeSet::c0_control);
  }
  // An empty input becomes the empty host, not an opaque one.
  return Host{out.empty() ? HostKind::empty : HostKind::opaque, std::move(out)};
}

}  // namespace

shared::Result<Host> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    // The text must close with ']', and only what is between the brackets reaches parse_ipv6.
    if (input.back() != ']' || input.size() < 2) return shared::fail("unclosed IPv6 address");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return address.error();
    return Host{HostKind::ipv6, serialize_ipv6(address.value())};
  }
  // Handled before the empty check, so "" is an empty host for a non-special URL and fails for a
  // special one.
  if (is_opaque) return parse_opaque_host(input);
  if (input.empty()) return shared::fail("empty host");
  // Percent-decoded bytes can be anything, so they are decoded lossily before domain to ASCII,
  // which needs valid UTF-8.
  const std::string domain = detail::decode_utf8_lossy(percent_decode(input));
  auto ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) return ascii_domain.error();
  if (ends_in_a_number(ascii_domain.value())) {
    auto address = parse_ipv4(ascii_domain.value());
    if (!address) return address.error();
    return Host{HostKind::ipv4, serialize_ipv4(address.value())};
  }
  return Host{HostKind::domain, std::move(ascii_domain).value()};
}

}  // namespace brenvo::url
