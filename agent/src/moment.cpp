#include "moment.hpp"

#include <algorithm>
#include <limits>

#include "platform/clocks.hpp"

namespace brenvo::agent {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// Two readings of the clocks a few ms apart may round differently.
constexpr std::int64_t kReadingJitterMs = 3;

}  // namespace

std::int64_t plus_ms(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? kMax : kMin;
  return out;
}

std::int64_t minus_ms(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? kMax : kMin;
  return out;
}

bool apart_by_more(std::int64_t a, std::int64_t b, std::int64_t ms) {
  const std::int64_t d = minus_ms(a, b);
  return d > ms || d < -ms;
}

std::int64_t seconds_ms(std::int64_t seconds) {
  std::int64_t out = 0;
  if (__builtin_mul_overflow(seconds, 1000, &out)) return seconds > 0 ? kMax : kMin;
  return out;
}

std::int64_t left_until(std::int64_t due, const Moment& now) {
  return std::max<std::int64_t>(0, minus_ms(due, now.mono_ms));
}

std::int64_t wall_of(std::int64_t due, const Moment& now) {
  return plus_ms(now.wall_ms, minus_ms(due, now.mono_ms));
}

std::int64_t due_after_load(std::int64_t wall_due, std::optional<std::int64_t> saved_left,
                            std::int64_t longest, const Moment& now) {
  const std::int64_t bound =
      saved_left ? std::clamp<std::int64_t>(*saved_left, 0, longest) : longest;
  const std::int64_t left = std::clamp<std::int64_t>(minus_ms(wall_due, now.wall_ms), 0, bound);
  return plus_ms(now.mono_ms, left);
}

Moment Clocks::now() {
  const std::int64_t mono = platform::elapsed_clock_ms();
  const std::int64_t offset = minus_ms(platform::wall_clock_ms(), mono);
  if (!offset_ || apart_by_more(offset, *offset_, kReadingJitterMs)) offset_ = offset;
  return Moment{plus_ms(mono, *offset_), mono};
}

}  // namespace brenvo::agent
