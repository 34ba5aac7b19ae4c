#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "platform/file_lock.hpp"
#include "platform/file_ops.hpp"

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

TEST(PlatformAtomicFile, PrivateFoldersAreTightenedOrRefused) {
  brenvo::testing::TempFolder dir;
  for (const mode_t mode : {0700u, 0755u, 0777u, 0750u, 01777u}) {
    const std::string path = dir.file("m" + std::to_string(mode));
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(make_private_folder(path).ok()) << mode;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << mode;
  }
  ASSERT_TRUE(make_private_folder(dir.file("new/deeper")).ok());
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("new/deeper").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  dir.write("plain", "x");
  EXPECT_FALSE(make_private_folder(dir.file("plain")).ok());

  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
  const std::string foreign = dir.file("foreign");
  ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(foreign.c_str(), 0777), 0);
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  const std::string refusal = foreign + " belongs to another user (uid 65534); it is not used";
  EXPECT_EQ(make_private_folder(foreign).error().text, refusal);
  EXPECT_EQ(check_own_folder(foreign).error().text, refusal);
  ASSERT_EQ(::stat(foreign.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0777u) << "another user's folder is left as it is";
  // A link of another user to a folder of ours is refused too.
  const std::string link = dir.file("link");
  ASSERT_EQ(::symlink(dir.file("m448").c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(check_own_folder(link).ok());
  EXPECT_TRUE(check_own_folder(dir.file("missing")).ok());

  const std::string lock = dir.file("x.lock");
  dir.write("x.lock", "");
  ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
  auto locked = FileLock::try_lock(lock);
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error().text, lock + " belongs to another user (uid 65534); it is not used");
}

TEST(PlatformAtomicFile, NoFollowReadAndLeftoverRemoval) {
  brenvo::testing::TempFolder dir;
  dir.write("target", "secret");
  ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("state.json").c_str()), 0);
  EXPECT_EQ(read_regular_file_no_follow(dir.file("state.json")).error().text,
            "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_regular_file_no_follow(dir.file("target")).value(), "secret");
  // A FIFO that no one writes, or a folder, is no file to read, and says so at once.
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [&] { return read_regular_file_no_follow(fifo); });
  if (read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    // Let the blocked read go before failing.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ::close(writer);
    ADD_FAILURE() << "the read waited for a writer of the FIFO";
  }
  EXPECT_EQ(read.get().error().text, "not a regular file");
  EXPECT_EQ(read_regular_file_no_follow(dir.path()).error().text, "not a regular file");
  ASSERT_EQ(::unlink(fifo.c_str()), 0);

  for (const char* name : {"state.json.tmp-00112233aabb", "state.json.tmp-00112233aabbc",
                           "state.json.tmp-00112233AABB", "other.tmp-00112233aabb"}) {
    dir.write(name, "{");
  }
  ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("state.json.tmp-ccddeeff0011").c_str()),
            0);
  remove_atomic_write_leftovers(dir.file("state.json"));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{
                      "other.tmp-00112233aabb", "state.json", "state.json.tmp-00112233AABB",
                      "state.json.tmp-00112233aabbc", "state.json.tmp-ccddeeff0011", "target"}));
  EXPECT_EQ(read_whole_file(dir.file("target")).value(), "secret");
}

}  // namespace
}  // namespace brenvo::platform
