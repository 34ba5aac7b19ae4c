/*
 * Checks the launch-option helpers against tables of argument lists: the background flag, the help
 * and version requests, the usage and version texts, and the automation switch. Each table case
 * goes through its helper and is compared with the expected result. On a mismatch, the joined
 * arguments are printed so the failing case can be found.
 */
#include "launch_flags.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenvo::main {
namespace {

// has_background_flag looks at every argument, including the first. Only a byte-for-byte match
// counts, so a different case, an appended value, a single dash or a surrounding space each make
// it false.
TEST(BackgroundFlag, OnlyTheWholeExactArgumentCounts) {
  struct Case {
    std::vector<std::string> args;
    bool background;
  };
  // The case built with an explicit length of 14 keeps a NUL and an x inside the argument, so a
  // comparison that stops at the first NUL would accept it.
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
    // The brackets around each argument make leading or trailing spaces visible in the failure
    // output.
    std::string shown;
    for (const auto& a : c.args)
      shown += "[" + a + "]";
    EXPECT_EQ(has_background_flag(c.args), c.background) << shown;
  }
}

// The first argument is skipped, and the first exact --help or --version after it decides, so
// "--version --help" gives version. The 8-byte case hides a NUL after --help.
TEST(PrintOptions, TheFirstWholeHelpOrVersionAfterTheProgramPathDecides) {
  struct Case {
    std::vector<std::string> args;
    PrintRequest request;
  };
  const Case cases[] = {
      {{"prog", "--help"}, PrintRequest::help},
      {{"prog", "--version"}, PrintRequest::version},
      {{"prog", "--background", "x", "--help"}, PrintRequest::help},
      {{"prog", "--version", "--help"}, PrintRequest::version},
      {{"prog", "--help", "--version"}, PrintRequest::help},
      {{"--help"}, PrintRequest::none},  // the program path is not an option
      {{"prog"}, PrintRequest::none},
      {{}, PrintRequest::none},
      {{"prog", "-h"}, PrintRequest::none},
      {{"prog", "--Help"}, PrintRequest::none},
      {{"prog", "--help=1"}, PrintRequest::none},
      {{"prog", "--versions"}, PrintRequest::none},
      {{"prog", "-version"}, PrintRequest::none},
      {{"prog", std::string("--help\0x", 8)}, PrintRequest::none},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args)
      shown += "[" + a + "]";
    EXPECT_EQ(print_request(c.args), c.request) << shown;
  }
}

// usage_text must start with the program name, contain each of the three option constants and end
// with a line feed. version_text joins product and version with one space and ends with a line
// feed.
TEST(PrintOptions, TheUsageNamesEveryOptionAndTheVersionItsProduct) {
  const std::string usage = usage_text();
  EXPECT_TRUE(usage.starts_with("Usage: BrenvoCompute")) << usage;
  for (std::string_view option : {kBackgroundFlag, kHelpFlag, kVersionFlag}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  EXPECT_TRUE(usage.ends_with("\n"));
  EXPECT_EQ(version_text("Brenvo Compute", "0.2.1"), "Brenvo Compute 0.2.1\n");
}

// Only the exact string "1" turns automation on. Spaces, leading zeros, other truthy words and an
// absent value all leave it off.
TEST(AutomationSwitch, OnlyTheValueOneTurnsItOn) {
  EXPECT_TRUE(automation_requested(std::string("1")));
  for (const char* off : {"", "0", "true", "yes", " 1", "1 ", "01"}) {
    EXPECT_FALSE(automation_requested(std::string(off))) << "[" << off << "]";
  }
  EXPECT_FALSE(automation_requested(std::nullopt));
}

}  // namespace
}  // namespace brenvo::main
