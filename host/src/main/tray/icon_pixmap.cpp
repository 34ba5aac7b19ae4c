/*
 * Turns the configured RGBA icon into the IconPixmap value by checking the size, reordering each
 * pixel's bytes to ARGB and wrapping the result as a one-entry or empty a(iiay) array.
 */
#include "main/tray/icon_pixmap.hpp"

#include <cstddef>

namespace brenvo::main {

bool is_complete_image(const config::DefaultWindowIcon& image) {
  if (image.width <= 0 || image.height <= 0) return false;
  const auto pixels =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  // A 2×3 image needs exactly 24 bytes, so any other length makes the image incomplete.
  return image.rgba.size() == pixels * 4;
}

std::vector<std::uint8_t> argb32_from_rgba(const config::DefaultWindowIcon& image) {
  std::vector<std::uint8_t> out;
  if (!is_complete_image(image)) return out;
  out.resize(image.rgba.size());
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    // Alpha moves to the front, so the RGBA bytes 10, 20, 30, 255 become 255, 10, 20, 30.
    out[i] = image.rgba[i + 3];
    out[i + 1] = image.rgba[i];
    out[i + 2] = image.rgba[i + 1];
    out[i + 3] = image.rgba[i + 2];
  }
  return out;
}

VariantPtr icon_pixmaps(const config::DefaultWindowIcon& image) {
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  std::vector<std::uint8_t> argb = argb32_from_rgba(image);
  if (!argb.empty()) {
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), sizeof(guint8));
    g_variant_builder_add(&pixmaps, "(ii@ay)", image.width, image.height, bytes);
  }
  return own_variant(g_variant_builder_end(&pixmaps));
}

}  // namespace brenvo::main
