#pragma once
// The main window's first size: the configured size, made smaller where the monitor's work
// area (the screen less its panels) could not hold it with the window manager's frame.
#include <optional>

namespace brenvo::main {

struct WindowSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// Room kept for the window manager's frame (title bar and borders), which is not known
// before the window is first shown.
inline constexpr WindowSize kFrameAllowance{32, 64};

// `wanted` where it fits in `work_area` with the frame allowance, else as much of it as fits;
// never below `minimum` (a work area smaller than that gets the minimum). Without a work area
// (none known, or an empty one) the wanted size.
WindowSize first_window_size(WindowSize wanted, WindowSize minimum,
                             std::optional<WindowSize> work_area);

}  // namespace brenvo::main
