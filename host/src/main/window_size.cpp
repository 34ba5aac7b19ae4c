/*
 * Shrinks each dimension of the wanted size on its own to the work area less the frame allowance,
 * but not below the minimum.
 */
#include "window_size.hpp"

#include <algorithm>

namespace brenvo::main {
namespace {

int fit(int wanted, int minimum, int area, int allowance) {
  if (area <= 0) return wanted;
  // Wanted 1200, minimum 800, area 1000, allowance 32 gives max(968, 800) = 968.
  return std::max(std::min(wanted, area - allowance), std::min(minimum, wanted));
}

}  // namespace

WindowSize first_window_size(WindowSize wanted, WindowSize minimum,
                             std::optional<WindowSize> work_area) {
  if (!work_area || work_area->width <= 0 || work_area->height <= 0) return wanted;
  return {fit(wanted.width, minimum.width, work_area->width, kFrameAllowance.width),
          fit(wanted.height, minimum.height, work_area->height, kFrameAllowance.height)};
}

}  // namespace brenvo::main
