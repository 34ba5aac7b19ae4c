/*
 * Tests the file helpers used for the program's own state: atomic replacement, reads bounded by
 * size and owner, private folders, lock files, and removal of temporary files left by an
 * interrupted write. Each test works in a fresh TempFolder. Failures are compared with the system
 * error text followed by the errno number. The parts that need another user's files are skipped
 * unless the test runs as root.
 */
#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  // Writing twice checks the replacement of an existing file, not only its creation.
  ASSERT_TRUE(write_file_atomically(path, "first", 0600).ok());
  ASSERT_TRUE(write_file_atomically(path, "second", 0600).ok());
  EXPECT_EQ(read_whole_file(path).value(), "second");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A single entry left in the folder shows that no temporary file remains beside the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(PlatformAtomicFile, FailuresAreSystemTexts) {
  brenvo::testing::TempFolder dir;
  EXPECT_EQ(read_whole_file(dir.file("none")).error().text,
            "No such file or directory (os error 2)");
  // The atomic write does not create a missing parent folder. make_folders creates the whole
  // chain, and the mode is checked on the last folder.
  EXPECT_EQ(write_file_atomically(dir.file("no/such/folder"), "x").error().text,
            "No such file or directory (os error 2)");
  ASSERT_TRUE(make_folders(dir.file("a/b/c"), 0700).ok());
  struct stat st {};
  ASSERT_EQ(::stat((dir.file("a/b/c")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(PlatformAtomicFile, PrivateFoldersAreTightenedOrRefused) {
  brenvo::testing::TempFolder dir;
  // 01777 also carries the sticky bit, so masking with 07777 checks that it is cleared along with
  // the group and other permissions.
  for (const mode_t mode : {0700u, 0755u, 0777u, 0750u, 01777u}) {
    const std::string path = dir.file("m" + std::to_string(mode));
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(make_private_folder(path).ok()) << mode;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << mode;
  }
  // make_private_folder also creates missing parent folders.
  ASSERT_TRUE(make_private_folder(dir.file("new/deeper")).ok());
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("new/deeper").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  dir.write("plain", "x");
  // An existing plain file is refused rather than replaced by a folder.
  EXPECT_FALSE(make_private_folder(dir.file("plain")).ok());

  // 65534 is used below only as a uid other than the test's own, and chown to it needs root.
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
  // m448 is the folder made for mode 0700, because to_string gives the decimal 448. lchown changes
  // the owner of the link itself, not of the folder it points to.
  ASSERT_EQ(::symlink(dir.file("m448").c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(check_own_folder(link).ok());
  // A missing folder passes the owner check, since there is nothing of another user's to refuse.
  EXPECT_TRUE(check_own_folder(dir.file("missing")).ok());

  const std::string lock = dir.file("x.lock");
  dir.write("x.lock", "");
  ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
  // Locking a file owned by another user fails with the same refusal text as the folder check.
  auto locked = FileLock::try_lock(lock);
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error().text, lock + " belongs to another user (uid 65534); it is not used");
}

// The one read of the program's own files takes a regular file of this user within its
// bound, and refuses anything else at once: no wait, no read past the bound.
TEST(PlatformAtomicFile, OwnFileReadRefusesWhatIsNoFileOfOurs) {
  brenvo::testing::TempFolder dir;
  dir.write("target", "secret");
  ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.file("zero").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  {
    // A sparse file far beyond any bound: refused by its size, not read.
    const int fd = ::open(dir.file("sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // 3 << 30 bytes is 3 GiB of file size with no data written, so only a size check keeps the
    // read from running through it.
    ASSERT_EQ(::ftruncate(fd, off_t{3} << 30), 0);
    ::close(fd);
  }
  dir.write("eleven", "01234567890");
  struct Case {
    const char* name;
    std::size_t max;
    std::string want;  // the content, or "error: <text>"
  };
  // The bound is inclusive: eleven bytes pass with max 11 and fail with max 10. A symbolic link is
  // refused with the loop error instead of being followed, even when it points to /dev/zero.
  const std::vector<Case> cases = {
      {"target", 6, "secret"},
      {"link", 100, "error: Too many levels of symbolic links (os error 40)"},
      {"zero", 100, "error: Too many levels of symbolic links (os error 40)"},
      {"fifo", 100, "error: not a regular file"},
      {"", 100, "error: not a regular file"},  // the folder itself
      {"sparse", 4096, "error: larger than 4096 bytes"},
      {"eleven", 10, "error: larger than 10 bytes"},
      {"eleven", 11, "01234567890"},
      {"missing", 10, "error: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    // An empty name stands for the temporary folder itself.
    const std::string path = *c.name != 0 ? dir.file(c.name) : dir.path();
    // The read runs on its own thread, so a read blocked on the FIFO shows up as a timeout instead
    // of hanging the test.
    auto read = std::async(std::launch::async, [&] { return read_own_file(path, c.max); });
    if (read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      // Let a read blocked on the FIFO go before failing.
      const int writer = ::open(dir.file("fifo").c_str(), O_WRONLY | O_CLOEXEC);
      ::close(writer);
      ADD_FAILURE() << c.name << ": the read waited";
    }
    // get waits until the read ends, which the writer opened above allows even if the read was
    // blocked.
    auto got = read.get();
    EXPECT_EQ(got ? got.value() : "error: " + got.error().text, c.want) << c.name;
  }
  mode_t mode = 0;
  ASSERT_EQ(::chmod(dir.file("target").c_str(), 0640), 0);
  // The optional third argument receives the file's permission bits.
  ASSERT_TRUE(read_own_file(dir.file("target"), 6, &mode).ok());
  EXPECT_EQ(mode, 0640U);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.file("target").c_str(), 65534, 65534), 0);
    EXPECT_EQ(read_own_file(dir.file("target"), 6).error().text,
              foreign_owner_text(dir.file("target"), 65534));
  }
}

TEST(PlatformAtomicFile, LeftoverRemoval) {
  brenvo::testing::TempFolder dir;
  dir.write("target", "secret");
  ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("state.json").c_str()), 0);
  // Only the target's name plus .tmp- and exactly twelve lowercase hex digits counts as a
  // leftover. Uppercase digits, thirteen digits and another base name are all kept.
  for (const char* name : {"state.json.tmp-00112233aabb", "state.json.tmp-00112233aabbc",
                           "state.json.tmp-00112233AABB", "other.tmp-00112233aabb"}) {
    dir.write(name, "{");
  }
  // A symbolic link with a leftover-shaped name is kept as well.
  ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("state.json.tmp-ccddeeff0011").c_str()),
            0);
  remove_atomic_write_leftovers(dir.file("state.json"));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  // Only state.json.tmp-00112233aabb is gone. The state.json link stays and target keeps its
  // content, so nothing was written or removed through a link.
  EXPECT_EQ(left, (std::vector<std::string>{
                      "other.tmp-00112233aabb", "state.json", "state.json.tmp-00112233AABB",
                      "state.json.tmp-00112233aabbc", "state.json.tmp-ccddeeff0011", "target"}));
  EXPECT_EQ(read_whole_file(dir.file("target")).value(), "secret");
}

}  // namespace
}  // namespace brenvo::platform
