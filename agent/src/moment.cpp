/*
 * Maps moments between the wall clock and the elapsed-time clock and puts deadlines, runs and
 * shown moments read back from the state file onto the clocks as they read now. Clocks::now gives
 * the Moment that every other function here takes. All sums and differences saturate, so values
 * from a file cannot overflow.
 */
#include "moment.hpp"

#include <algorithm>

#include "platform/clocks.hpp"
#include "saturating.hpp"

namespace brenvo::agent {
namespace {

// Two readings of the clocks a few ms apart may round differently.
constexpr std::int64_t kReadingJitterMs = 3;

}  // namespace

// Checks both signs of the saturated difference, so a gap pinned at the 64-bit limit still counts
// as apart.
bool apart_by_more(std::int64_t a, std::int64_t b, std::int64_t ms) {
  const std::int64_t d = saturating_sub(a, b);
  return d > ms || d < -ms;
}

std::int64_t left_until(std::int64_t due, const Moment& now) {
  return std::max<std::int64_t>(0, saturating_sub(due, now.mono_ms));
}

std::int64_t wall_of(std::int64_t due, const Moment& now) {
  return saturating_add(now.wall_ms, saturating_sub(due, now.mono_ms));
}

std::int64_t due_after_load(std::int64_t wall_due, std::optional<std::int64_t> saved_left,
                            std::int64_t longest, const Moment& now) {
  // Example: wall_due 10000 ms ahead, saved_left 5000, longest 60000: bound 5000, left 5000, so a
  // clock set forward never lengthens the wait.
  const std::int64_t bound =
      saved_left ? std::clamp<std::int64_t>(*saved_left, 0, longest) : longest;
  const std::int64_t left =
      std::clamp<std::int64_t>(saturating_sub(wall_due, now.wall_ms), 0, bound);
  return saturating_add(now.mono_ms, left);
}

std::int64_t moved_after_load(std::int64_t saved, std::int64_t at, const Moment& now) {
  const std::int64_t moved = wall_of(at, now);
  return apart_by_more(moved, saved, kClockSetMs) ? moved : saved;
}

RunAfterLoad run_after_load(std::int64_t started, std::optional<std::int64_t> saved_run,
                            std::int64_t longest, const Moment& now) {
  const std::int64_t run = saved_run.value_or(
      std::clamp<std::int64_t>(saturating_sub(now.wall_ms, started), 0, longest));
  // The start on the elapsed clock is now minus the time run; its wall moment replaces the saved
  // start only when the clock was set.
  return RunAfterLoad{moved_after_load(started, saturating_sub(now.mono_ms, run), now), run};
}

std::int64_t shown_after_load(std::int64_t shown, std::int64_t due, const Moment& now) {
  return due > now.mono_ms ? moved_after_load(shown, due, now) : shown;
}

Moment Clocks::now() {
  const std::int64_t mono = platform::elapsed_clock_ms();
  const std::int64_t offset = saturating_sub(platform::wall_clock_ms(), mono);
  // The first call takes the offset; later ones keep it unless it drifts more than the jitter.
  if (!offset_ || apart_by_more(offset, *offset_, kReadingJitterMs)) offset_ = offset;
  return Moment{saturating_add(mono, *offset_), mono};
}

}  // namespace brenvo::agent
