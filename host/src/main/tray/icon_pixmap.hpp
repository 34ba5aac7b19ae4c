#pragma once
// The icon as StatusNotifierItem hosts read it: ARGB32 pixels in network byte order.
#include <cstdint>
#include <vector>

#include "config/default_window_icon.hpp"
#include "main/tray/variant_ptr.hpp"

namespace brenvo::main {

// True when the image has a positive size and exactly width × height RGBA pixels.
bool is_complete_image(const config::DefaultWindowIcon& image);

// Each pixel as the bytes A, R, G, B (a 32-bit ARGB word, big-endian), rows top to bottom;
// empty when the image is not complete.
std::vector<std::uint8_t> argb32_from_rgba(const config::DefaultWindowIcon& image);

// The IconPixmap property, a(iiay): one pixmap, or none when the image is not complete.
VariantPtr icon_pixmaps(const config::DefaultWindowIcon& image);

}  // namespace brenvo::main
