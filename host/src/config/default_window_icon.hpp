#pragma once
// The program's own icon: PNG renders of host/icons built into the program, and the RGBA
// image the shell gives the window and the tray.
#include <cstdint>
#include <span>
#include <vector>

namespace brenvo::config {

// One built-in render: a square PNG of `size` pixels.
struct IconImage {
  int size = 0;
  std::span<const std::uint8_t> png;
};

// The built-in renders, smallest first (generated).
std::span<const IconImage> window_icon_images();

// Rows from top to bottom, 4 bytes a pixel in R, G, B, A order, no padding.
struct DefaultWindowIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// The icon size used when the desktop gives none (or a size that is not positive).
inline constexpr int kFallbackIconSize = 48;

// The render to scale to `size`: the exact size, else the smallest larger one, else the
// largest; nullptr when there is none.
const IconImage* pick_icon_image(std::span<const IconImage> images, int size);

}  // namespace brenvo::config
