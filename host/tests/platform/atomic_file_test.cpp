#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "test_folder.hpp"

namespace brenvo::platform {
namespace {

TEST(PlatformAtomicFile, ReplacesWholeFileWithModeAndNoLeftovers) {
  testing::TestFolder dir;
  const std::string path = dir / "state.json";
  ASSERT_TRUE(write_file_atomically(path, "first", 0600).ok());
  ASSERT_TRUE(write_file_atomically(path, "second", 0600).ok());
  EXPECT_EQ(read_whole_file(path).value(), "second");
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(PlatformAtomicFile, FailuresAreSystemTexts) {
  testing::TestFolder dir;
  EXPECT_EQ(read_whole_file(dir / "none").error().text, "No such file or directory (os error 2)");
  EXPECT_EQ(write_file_atomically(dir / "no/such/folder", "x").error().text,
            "No such file or directory (os error 2)");
  ASSERT_TRUE(make_folders(dir / "a/b/c", 0700).ok());
  struct stat st{};
  ASSERT_EQ(::stat((dir / "a/b/c").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace brenvo::platform
