#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.hpp"
#include "support/test_support.hpp"

namespace brenvo::platform {
namespace {

namespace fs = std::filesystem;

// The per-user install's layout: <root>/versions/<v>/ and <root>/current -> versions/<v>.
TEST(PlatformLaunchPath, AFileOfTheCurrentVersionStartsThroughTheCurrentLink) {
  brenvo::testing::TempFolder dir;
  const fs::path root = fs::path(dir.path()) / "brenvo-compute";
  fs::create_directories(root / "versions" / "1.0.0");
  fs::create_directories(root / "versions" / "1.1.0");
  fs::create_directories(root / "elsewhere");
  fs::create_symlink("versions/1.1.0", root / "current");
  const std::string current = (root / "current" / "BrenvoCompute").string();
  const std::string old_version = (root / "versions" / "1.0.0" / "BrenvoCompute").string();
  const std::string other = (root / "elsewhere" / "BrenvoCompute").string();

  EXPECT_EQ(launch_path((root / "versions" / "1.1.0" / "BrenvoCompute").string()), current);
  // A version that is no longer current, or a file outside the versions, keeps its own path.
  EXPECT_EQ(launch_path(old_version), old_version);
  EXPECT_EQ(launch_path(other), other);
  EXPECT_EQ(launch_path("/usr/lib/brenvo-compute/BrenvoCompute"),
            "/usr/lib/brenvo-compute/BrenvoCompute");
  EXPECT_EQ(launch_path("versions/1.1.0/BrenvoCompute"), "versions/1.1.0/BrenvoCompute");

  // A `current` that is a folder of its own is not the switch of this layout.
  fs::remove(root / "current");
  fs::create_directories(root / "current");
  const std::string in_folder = (root / "versions" / "1.1.0" / "BrenvoCompute").string();
  EXPECT_EQ(launch_path(in_folder), in_folder);
}

}  // namespace
}  // namespace brenvo::platform
