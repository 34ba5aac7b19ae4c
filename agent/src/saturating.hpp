#pragma once
// Whole-number arithmetic that stops at the ends of the 64-bit range instead of wrapping,
// for money and for times and counts that came from disk: a wrap would be a wrong amount or
// moment at best, and undefined behaviour in the language.
#include <cstdint>
#include <limits>

namespace brenvo::agent {

__extension__ using WideInt = __int128;

// `v` brought into the 64-bit range.
constexpr std::int64_t saturate(WideInt v) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  if (v > static_cast<WideInt>(kMax)) return kMax;
  if (v < static_cast<WideInt>(kMin)) return kMin;
  return static_cast<std::int64_t>(v);
}

constexpr std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  return saturate(static_cast<WideInt>(a) + b);
}

constexpr std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  return saturate(static_cast<WideInt>(a) - b);
}

constexpr std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  return saturate(static_cast<WideInt>(a) * b);
}

}  // namespace brenvo::agent
