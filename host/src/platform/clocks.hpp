#pragma once
// The system's two clocks, in milliseconds.
#include <cstdint>

namespace brenvo::platform {

// The wall clock: milliseconds since the Unix epoch. Anyone may set it, backwards too.
std::int64_t wall_clock_ms();

// Milliseconds since the machine started, suspended time included. Never set and never
// going back within one boot: durations are measured on it.
std::int64_t elapsed_clock_ms();

}  // namespace brenvo::platform
