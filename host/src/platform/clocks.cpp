/*
 * Reads the realtime and boottime clocks through clock_gettime, in milliseconds.
 */
#include "platform/clocks.hpp"

#include <time.h>

namespace brenvo::platform {
namespace {

std::int64_t ms_of(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  // Sub-millisecond nanoseconds are dropped: 2 s plus 999,999,999 ns gives 2999.
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace

std::int64_t wall_clock_ms() {
  return ms_of(CLOCK_REALTIME);
}

std::int64_t elapsed_clock_ms() {
  return ms_of(CLOCK_BOOTTIME);
}

}  // namespace brenvo::platform
