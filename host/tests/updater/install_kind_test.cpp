/*
 * Tests reading of the packaging marker. parse_install_kind maps a marker text to an install kind,
 * or to nothing when the text is refused, and installed_kind reports the kind of the running
 * program.
 */
#include "updater/install_kind.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brenvo::updater {
namespace {

TEST(InstallKind, ReadsTheMarkerAsPackagingWritesIt) {
  using namespace std::string_literals;
  // Each marker is built with the s literal so its embedded NUL bytes stay in the string; a plain
  // char literal would end at the first NUL.
  const struct {
    std::string marker;
    std::optional<InstallKind> kind;
  } cases[] = {
      {"brenvo-install-kind:archive\0\0\0"s, InstallKind::archive},
      {"brenvo-install-kind:deb"s, InstallKind::deb},
      {"brenvo-install-kind:\0\0"s, InstallKind::none},
      {"brenvo-install-kind:deb\0junk"s, InstallKind::deb},  // the first NUL ends the text
      {"brenvo-install-kind:Deb"s, std::nullopt},
      {"brenvo-install-kind:deb "s, std::nullopt},
      {"brenvo-install-kind:rpm"s, std::nullopt},
      {"\0brenvo-install-kind:deb"s, std::nullopt},
      {"install-kind:deb"s, std::nullopt},
      {""s, std::nullopt},
  };
  // The marker is streamed into the failure message, so a refused case names its input.
  for (const auto& each : cases) {
    EXPECT_EQ(parse_install_kind(each.marker), each.kind) << each.marker;
  }
}

// A test program is never marked by packaging.
TEST(InstallKind, AnUnmarkedProgramIsNoInstall) {
  EXPECT_EQ(installed_kind(), InstallKind::none);
}

}  // namespace
}  // namespace brenvo::updater
