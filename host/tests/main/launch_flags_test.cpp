#include "launch_flags.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenvo::main {
namespace {

TEST(BackgroundFlag, OnlyTheWholeExactArgumentCounts) {
  struct Case {
    std::vector<std::string> args;
    bool background;
  };
  const Case cases[] = {
      {{"/opt/b/BrenvoCompute"}, false},
      {{"/opt/b/BrenvoCompute", "--background"}, true},
      {{"/opt/b/BrenvoCompute", "x", "--background", "y"}, true},
      {{"--background"}, true},  // the program path is searched as well
      {{"prog", "--Background"}, false},
      {{"prog", "--BACKGROUND"}, false},
      {{"prog", "--background=1"}, false},
      {{"prog", "-background"}, false},
      {{"prog", "background"}, false},
      {{"prog", "--background "}, false},
      {{"prog", " --background"}, false},
      {{"prog", std::string("--background\0x", 14)}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args)
      shown += "[" + a + "]";
    EXPECT_EQ(has_background_flag(c.args), c.background) << shown;
  }
}

TEST(AutomationSwitch, OnlyTheValueOneTurnsItOn) {
  EXPECT_TRUE(automation_requested(std::string("1")));
  for (const char* off : {"", "0", "true", "yes", " 1", "1 ", "01"}) {
    EXPECT_FALSE(automation_requested(std::string(off))) << "[" << off << "]";
  }
  EXPECT_FALSE(automation_requested(std::nullopt));
}

}  // namespace
}  // namespace brenvo::main
