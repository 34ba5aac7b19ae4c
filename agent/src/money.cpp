/*
 * Converts nano-dollar amounts to and from UsdAmount text and scales them by a ratio.
 * Intermediates are WideInt, so digits parsed and products formed cannot overflow before the final
 * range check or saturate.
 */
#include "money.hpp"

#include <limits>

namespace brenvo::agent {
namespace {

using Wide = WideInt;

constexpr Nano kMax = std::numeric_limits<Nano>::max();
constexpr Nano kMin = std::numeric_limits<Nano>::min();

}  // namespace

std::string usd_text(Nano amount) {
  // Work on the magnitude as unsigned so that the most negative value is safe.
  const bool negative = amount < 0;
  const auto magnitude = negative ? static_cast<std::uint64_t>(-(amount + 1)) + 1U
                                  : static_cast<std::uint64_t>(amount);
  // Example: 4100000000 gives whole 4 and fraction 100000000, written "4.1".
  const std::uint64_t whole = magnitude / static_cast<std::uint64_t>(kNanoPerUsd);
  std::uint64_t fraction = magnitude % static_cast<std::uint64_t>(kNanoPerUsd);
  std::string out = negative ? "-" : "";
  out += std::to_string(whole);
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    // Left-pads the fraction to nine digits: 5 becomes "000000005" before trailing zeros are cut.
    digits.insert(0, 9 - digits.size(), '0');
    while (digits.back() == '0')
      digits.pop_back();
    out += '.';
    out += digits;
  }
  return out;
}

std::optional<Nano> parse_usd(std::string_view text) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  const std::size_t int_start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9')
    ++i;
  const std::size_t int_len = i - int_start;
  if (int_len == 0) return std::nullopt;
  if (int_len > 1 && text[int_start] == '0') return std::nullopt;
  // Ten digits still pass here; the range check at the end rejects those beyond
  // 9223372036.854775807.
  if (int_len > 10) return std::nullopt;  // beyond 9.2 billion dollars
  Wide value = 0;
  for (std::size_t k = int_start; k < i; ++k)
    value = value * 10 + (text[k] - '0');
  value *= kNanoPerUsd;
  if (i < text.size()) {
    if (text[i] != '.') return std::nullopt;
    ++i;
    const std::size_t frac_start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
      ++i;
    const std::size_t frac_len = i - frac_start;
    if (frac_len == 0 || frac_len > 9 || i != text.size()) return std::nullopt;
    Wide fraction = 0;
    for (std::size_t k = frac_start; k < i; ++k)
      fraction = fraction * 10 + (text[k] - '0');
    // Scales the fraction to nine places: ".25" gives 25 × 10^7 = 250000000.
    for (std::size_t k = frac_len; k < 9; ++k)
      fraction *= 10;
    value += fraction;
  }
  // Negating after the magnitude is built lets "-9223372036.854775808" reach kMin.
  if (negative) value = -value;
  if (value > static_cast<Wide>(kMax) || value < static_cast<Wide>(kMin)) return std::nullopt;
  return static_cast<Nano>(value);
}

Nano scale(Nano amount, std::int64_t num, std::int64_t den) {
  Wide n = static_cast<Wide>(amount) * num;
  Wide d = den;
  // Moves the divisor's sign onto the numerator, so the rounding below sees a positive divisor.
  if (d < 0) {
    n = -n;
    d = -d;
  }
  Wide q = n / d;
  const Wide r = n % d;
  // Round half away from zero: compare twice the remainder with the divisor.
  if (r != 0 && (r < 0 ? -r : r) * 2 >= d) q += n < 0 ? -1 : 1;
  // Clamps to the 64-bit range.
  return saturate(q);
}

}  // namespace brenvo::agent
