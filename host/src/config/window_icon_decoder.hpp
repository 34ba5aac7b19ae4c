#pragma once
// Turning the built-in PNG renders into the window icon (gdk-pixbuf; no GTK). Kept apart so
// that the rest of the configuration links no image library.
#include <cstdint>
#include <optional>
#include <span>

#include "config/default_window_icon.hpp"
#include "shared/error.hpp"

namespace brenvo::config {

// One PNG decoded and scaled to `size` × `size`, as RGBA.
shared::Result<DefaultWindowIcon> decode_window_icon(std::span<const std::uint8_t> png, int size);

// The default window icon at the desktop's icon size (kFallbackIconSize when it gives none,
// i.e. `system_icon_size` <= 0), from the built-in renders. When it cannot be made it is
// absent and a warning goes to standard error.
std::optional<DefaultWindowIcon> load_default_window_icon(int system_icon_size);

// The same from a given set of renders.
std::optional<DefaultWindowIcon> load_default_window_icon(std::span<const IconImage> images,
                                                          int system_icon_size);

}  // namespace brenvo::config
