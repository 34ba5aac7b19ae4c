#pragma once
// Money as whole nano-dollars (10^-9 USD), so sums and rates are exact; written out as
// UsdAmount texts: optional "-", an integer part without leading zeros, and optionally
// "." with 1 to 9 digits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "saturating.hpp"

namespace brenvo::agent {

using Nano = std::int64_t;

inline constexpr Nano kNanoPerUsd = 1'000'000'000;

// The UsdAmount text; trailing zeros of the fraction are left out ("4.1", "0", "-0.5").
std::string usd_text(Nano amount);

// Reads a UsdAmount text exactly; nullopt for anything else (a "+", blanks, more than
// 9 decimals, leading zeros, a value beyond the 64-bit range).
std::optional<Nano> parse_usd(std::string_view text);

// amount × num / den rounded to the nearest nano-dollar, halves away from zero, with an
// intermediate of 128 bits; saturates at the 64-bit range. `den` must not be 0. Sums of
// amounts saturate too (saturating_add of saturating.hpp).
Nano scale(Nano amount, std::int64_t num, std::int64_t den);

}  // namespace brenvo::agent
