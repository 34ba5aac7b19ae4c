#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/test_support.hpp"

namespace brenvo::platform {
namespace {

TEST(PlatformAtomicFile, ReplacesWholeFileWithModeAndNoLeftovers) {
  brenvo::testing::TempFolder dir;
  const std::string path = dir.file("state.json");
  ASSERT_TRUE(write_file_atomically(path, "first", 0600).ok());
  ASSERT_TRUE(write_file_atomically(path, "second", 0600).ok());
  EXPECT_EQ(read_whole_file(path).value(), "second");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(PlatformAtomicFile, FailuresAreSystemTexts) {
  brenvo::testing::TempFolder dir;
  EXPECT_EQ(read_whole_file(dir.file("none")).error().text,
            "No such file or directory (os error 2)");
  EXPECT_EQ(write_file_atomically(dir.file("no/such/folder"), "x").error().text,
            "No such file or directory (os error 2)");
  ASSERT_TRUE(make_folders(dir.file("a/b/c"), 0700).ok());
  struct stat st {};
  ASSERT_EQ(::stat((dir.file("a/b/c")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace brenvo::platform
