/*
 * Checks first_window_size. It starts from the wanted size, shrinks it to fit the work area less
 * room for the frame, and never goes below the minimum. An unknown, empty or negative work area
 * leaves the wanted size.
 */
#include "window_size.hpp"

#include <gtest/gtest.h>

namespace brenvo::main {
namespace {

TEST(FirstWindowSize, FitsTheWorkAreaWithRoomForTheFrame) {
  const WindowSize wanted{1040, 720};
  const WindowSize minimum{380, 560};
  struct Case {
    const char* name;
    std::optional<WindowSize> area;
    WindowSize size;
  };
  // The cases show 32 px of width and 64 px of height kept for the frame. A 1072x784 area fits
  // 1040x720 exactly, and a height of 741 gives 741-64=677. A 1024x576 area gives 992 wide and 512
  // tall, which is raised to the 560 minimum.
  const Case cases[] = {
      {"a large screen", WindowSize{1920, 1050}, {1040, 720}},
      {"exactly room for it", WindowSize{1072, 784}, {1040, 720}},
      {"1366x768 with a 27 px panel", WindowSize{1366, 741}, {1040, 677}},
      {"an 800 px tall output", WindowSize{1280, 800}, {1040, 720}},
      {"a 780 px tall output", WindowSize{1280, 780}, {1040, 716}},
      {"a 1024x600 netbook with a panel", WindowSize{1024, 576}, {992, 560}},
      {"smaller than the minimum", WindowSize{300, 400}, {380, 560}},
      {"no work area known", std::nullopt, {1040, 720}},
      {"an empty work area", WindowSize{0, 0}, {1040, 720}},
      {"a nonsense work area", WindowSize{-5, 700}, {1040, 720}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_window_size(wanted, minimum, c.area), c.size) << c.name;
  }
  // A minimum larger than what is wanted never makes the window larger than wanted.
  EXPECT_EQ(first_window_size({400, 300}, {500, 600}, WindowSize{200, 200}),
            (WindowSize{400, 300}));
}

}  // namespace
}  // namespace brenvo::main
