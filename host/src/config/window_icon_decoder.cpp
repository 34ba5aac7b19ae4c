/*
 * Turns a built-in PNG render into the window icon with gdk-pixbuf. decode_window_icon feeds the
 * bytes to a PNG loader, adds an alpha channel, scales to a square and copies the rows without
 * padding. load_default_window_icon resolves the desktop size, picks the render, decodes it, and
 * turns each failure into a warning on standard error and an empty result. GObject references are
 * held in unique_ptr with g_object_unref, so every early return releases them.
 */
#include "config/window_icon_decoder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace brenvo::config {

namespace {

// Deleter that drops one GObject reference.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

// Takes ownership of the GError and frees it. The fallback text is used when there is no error or
// no message.
std::string take_error_text(GError* error, const char* fallback) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : fallback;
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

shared::Result<DefaultWindowIcon> decode_window_icon(std::span<const std::uint8_t> png, int size) {
  if (size <= 0) return shared::fail("the icon size must be positive");
  GError* error = nullptr;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", &error));
  if (!loader) return shared::fail(take_error_text(error, "no PNG loader"));
  if (!gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &error)) {
    // The loader is still closed, with its own error discarded, so the write's error is the one
    // reported.
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    return shared::fail(take_error_text(error, "the icon cannot be read"));
  }
  if (!gdk_pixbuf_loader_close(loader.get(), &error)) {
    return shared::fail(take_error_text(error, "the icon cannot be read"));
  }
  // Not wrapped in GObjectPtr because the loader owns this reference; it stays valid while loader
  // lives.
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (decoded == nullptr) return shared::fail("the icon holds no image");

  // Always end with 8-bit RGBA at the asked size.
  GObjectPtr<GdkPixbuf> with_alpha(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  if (!with_alpha) return shared::fail("the icon cannot be converted to RGBA");
  GObjectPtr<GdkPixbuf> scaled;
  // Scaling is skipped only for an exact square match. Otherwise both sides go to size, so a 64×32
  // image asked at 48 becomes a stretched 48×48.
  if (gdk_pixbuf_get_width(with_alpha.get()) == size &&
      gdk_pixbuf_get_height(with_alpha.get()) == size) {
    scaled = std::move(with_alpha);
  } else {
    scaled.reset(gdk_pixbuf_scale_simple(with_alpha.get(), size, size, GDK_INTERP_HYPER));
    if (!scaled) return shared::fail("the icon cannot be scaled");
  }
  // Checked after scaling so that the copy below may assume 4 bytes a pixel.
  if (gdk_pixbuf_get_colorspace(scaled.get()) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(scaled.get()) != 8 ||
      gdk_pixbuf_get_n_channels(scaled.get()) != 4) {
    return shared::fail("the icon is not 8-bit RGBA");
  }

  const auto width = static_cast<std::size_t>(gdk_pixbuf_get_width(scaled.get()));
  const auto height = static_cast<std::size_t>(gdk_pixbuf_get_height(scaled.get()));
  // The row stride can exceed width × 4. Copying row by row drops that padding; at width 48, 192
  // bytes are taken from each row.
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(scaled.get()));
  const std::uint8_t* pixels = gdk_pixbuf_read_pixels(scaled.get());
  DefaultWindowIcon icon;
  icon.width = static_cast<int>(width);
  icon.height = static_cast<int>(height);
  icon.rgba.resize(width * height * 4);
  for (std::size_t row = 0; row < height; ++row) {
    const std::uint8_t* from = pixels + row * stride;
    std::copy(from, from + width * 4,
              icon.rgba.begin() + static_cast<std::ptrdiff_t>(row * width * 4));
  }
  return icon;
}

std::optional<DefaultWindowIcon> load_default_window_icon(std::span<const IconImage> images,
                                                          int system_icon_size) {
  // A non-positive desktop size falls back to kFallbackIconSize (48).
  const int size = system_icon_size > 0 ? system_icon_size : kFallbackIconSize;
  const IconImage* image = pick_icon_image(images, size);
  if (image == nullptr) {
    std::fputs("warning: the program has no built-in icon\n", stderr);
    return std::nullopt;
  }
  shared::Result<DefaultWindowIcon> icon = decode_window_icon(image->png, size);
  if (!icon) {
    std::fprintf(stderr, "warning: the default window icon cannot be decoded: %s\n",
                 icon.error().text.c_str());
    return std::nullopt;
  }
  return std::move(icon).value();
}

std::optional<DefaultWindowIcon> load_default_window_icon(int system_icon_size) {
  // Uses this build's generated renders.
  return load_default_window_icon(window_icon_images(), system_icon_size);
}

}  // namespace brenvo::config
