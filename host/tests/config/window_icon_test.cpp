/*
 * Tests the built-in window icon, kept as PNG renders at seven sizes. pick_icon_image chooses a
 * render for the asked size, decode_window_icon turns it into RGBA pixels, and
 * load_default_window_icon combines the two. On failure it returns nothing and writes a warning to
 * stderr.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config/default_window_icon.hpp"
#include "config/window_icon_decoder.hpp"

namespace brenvo::config {
namespace {

struct Rgba {
  std::uint8_t r, g, b, a;
};

// The offset is row-major at four bytes per pixel: (y*width + x)*4, so (20, 6) in a 64-wide icon
// starts at (6*64+20)*4 = 1616.
Rgba pixel(const DefaultWindowIcon& icon, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(icon.width) +
                          static_cast<std::size_t>(x)) *
                         4;
  return {icon.rgba[at], icon.rgba[at + 1], icon.rgba[at + 2], icon.rgba[at + 3]};
}

TEST(ConfigIcon, RendersOfEverySizeAreBuiltIn) {
  std::vector<int> sizes;
  for (const IconImage& image : window_icon_images()) {
    sizes.push_back(image.size);
    ASSERT_GT(image.png.size(), 8u);
    EXPECT_EQ(std::memcmp(image.png.data(), "\x89PNG\r\n\x1a\n", 8), 0) << image.size;
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
}

TEST(ConfigIcon, DecodesAtTheDesktopSizeOr48) {
  struct Case {
    int asked;
    int expected;
  };
  // Sizes of zero or below fall back to 48; any positive size is decoded at exactly that size,
  // including 20 and 300, which have no render of their own.
  for (const Case c : {Case{48, 48}, Case{0, 48}, Case{-5, 48}, Case{16, 16}, Case{20, 20},
                       Case{256, 256}, Case{300, 300}}) {
    const std::optional<DefaultWindowIcon> icon = load_default_window_icon(c.asked);
    ASSERT_TRUE(icon.has_value()) << c.asked;
    EXPECT_EQ(icon->width, c.expected);
    EXPECT_EQ(icon->height, c.expected);
    EXPECT_EQ(icon->rgba.size(), static_cast<std::size_t>(c.expected * c.expected * 4));
  }
}

TEST(ConfigIcon, PixelsAreRgbaFromTopToBottom) {
  const std::optional<DefaultWindowIcon> icon = load_default_window_icon(64);
  ASSERT_TRUE(icon.has_value());
  // The tile's rounded corner is transparent; its inside is opaque, blue at the top left
  // (#3563e9) and darker towards the bottom right (#0f1a3a).
  EXPECT_EQ(pixel(*icon, 0, 0).a, 0);
  const Rgba top_left = pixel(*icon, 20, 6);
  const Rgba bottom_right = pixel(*icon, 44, 58);
  EXPECT_EQ(top_left.a, 255);
  EXPECT_GT(top_left.b, top_left.r);
  EXPECT_GT(top_left.b, 150);
  EXPECT_EQ(bottom_right.a, 255);
  EXPECT_LT(bottom_right.b, top_left.b);
  // The mark is white: the tick's corner at (29.5, 40.5) of the mark, set at 3/4 + 8.
  const Rgba tick = pixel(*icon, 30, 38);
  EXPECT_GT(tick.r, 200);
  EXPECT_GT(tick.g, 200);
  EXPECT_EQ(tick.a, 255);
}

// An exact render wins, then the smallest larger one (20 gives 48); with none larger, the largest
// is used (512 gives 256); an empty list gives nullptr.
TEST(ConfigIcon, PicksTheExactThenTheNextLargerRender) {
  const IconImage images[] = {{16, {}}, {48, {}}, {256, {}}};
  EXPECT_EQ(pick_icon_image(images, 48)->size, 48);
  EXPECT_EQ(pick_icon_image(images, 20)->size, 48);
  EXPECT_EQ(pick_icon_image(images, 8)->size, 16);
  EXPECT_EQ(pick_icon_image(images, 512)->size, 256);
  EXPECT_EQ(pick_icon_image({}, 48), nullptr);
}

TEST(ConfigIcon, AnUndecodableIconIsAbsentWithAWarning) {
  // Starts like a PNG yet cannot be decoded, so the check does not rest on the signature bytes
  // alone.
  const std::uint8_t garbage[] = {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5};
  EXPECT_FALSE(decode_window_icon(garbage, 48).ok());
  EXPECT_FALSE(decode_window_icon(window_icon_images()[0].png, 0).ok());

  const IconImage broken[] = {{48, garbage}};
  ::testing::internal::CaptureStderr();
  const std::optional<DefaultWindowIcon> icon = load_default_window_icon(broken, 48);
  const std::string warning = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(icon.has_value());
  EXPECT_NE(warning.find("warning: the default window icon cannot be decoded"), std::string::npos)
      << warning;

  ::testing::internal::CaptureStderr();
  // An empty render list also yields no icon and still prints a warning.
  EXPECT_FALSE(load_default_window_icon({}, 48).has_value());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("warning:"), std::string::npos);
}

}  // namespace
}  // namespace brenvo::config
