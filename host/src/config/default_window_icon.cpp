/*
 * Chooses which built-in icon render to scale to a wanted size.
 */
#include "config/default_window_icon.hpp"

namespace brenvo::config {

const IconImage* pick_icon_image(std::span<const IconImage> images, int size) {
  const IconImage* larger = nullptr;
  const IconImage* largest = nullptr;
  // One pass over the renders, needing no order. With sizes 16, 32 and 64: asking 48 gives 64,
  // asking 128 gives 64 as the largest, and asking 32 gives 32. An empty list gives nullptr.
  for (const IconImage& image : images) {
    if (image.size == size) return &image;
    if (image.size > size && (larger == nullptr || image.size < larger->size)) larger = &image;
    if (largest == nullptr || image.size > largest->size) largest = &image;
  }
  return larger != nullptr ? larger : largest;
}

}  // namespace brenvo::config
