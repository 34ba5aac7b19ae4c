// The files the updater downloads into: private from the start, never through a link, and
// read back through a read-only mapping.
#include "platform/private_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_support.hpp"

namespace brenvo::platform {
namespace {

namespace fs = std::filesystem;
using brenvo::testing::TempFolder;

// With no umask, whatever mode a call asks for is the mode the file gets.
class NoUmask {
 public:
  // umask returns the previous mask, which is kept and put back on destruction. The mask is
  // process-wide, so it stays changed while the object lives.
  NoUmask() : saved_(::umask(0)) {}
  ~NoUmask() { ::umask(saved_); }
  NoUmask(const NoUmask&) = delete;
  NoUmask& operator=(const NoUmask&) = delete;

 private:
  mode_t saved_;
};

// lstat rather than stat, so a link's own mode is read and never its target's. The mask keeps the
// permission, set-id and sticky bits and drops the file type.
mode_t mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(PrivateFiles, FolderAndFileAreTheOwnersAloneFromTheStart) {
  TempFolder dir;
  NoUmask no_umask;
  const std::string folder = dir.file("work");
  ASSERT_TRUE(create_private_folder(folder).ok());
  // With no umask, 0700 here and 0600 below show that these modes are chosen by the calls
  // themselves.
  EXPECT_EQ(mode_of(folder), 0700U);

  auto file = PrivateFile::create(folder + "/package");
  ASSERT_TRUE(file.ok()) << file.error().text;
  EXPECT_EQ(mode_of(folder + "/package"), 0600U);
  ASSERT_TRUE(file.value().write("the bytes").ok());
  ASSERT_TRUE(file.value().close().ok());
  EXPECT_EQ(updater::testing::read_file(folder + "/package"), "the bytes");
}

TEST(PrivateFiles, NothingAlreadyThereIsTakenOver) {
  TempFolder dir;
  updater::testing::write_file(dir.file("target"), "keep");
  fs::create_symlink(dir.file("target"), dir.file("link"));
  fs::create_symlink(dir.file("nowhere"), dir.file("dangling"));
  fs::create_directory(dir.file("folder"));
  // Every name already exists, so both calls must fail with the EEXIST text. A link is never
  // followed, even a dangling one.
  const std::string exists = "File exists (os error 17)";

  for (const char* name : {"target", "link", "dangling", "folder"}) {
    SCOPED_TRACE(name);
    auto file = PrivateFile::create(dir.file(name));
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().text, exists);
    auto folder = create_private_folder(dir.file(name));
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().text, exists);
  }
  EXPECT_EQ(updater::testing::read_file(dir.file("target")), "keep");
  // The dangling link's target must not have been created through the link.
  EXPECT_FALSE(fs::exists(dir.file("nowhere")));
}

TEST(PrivateFiles, MappedFileShowsTheWholeFileOrRefusesIt) {
  TempFolder dir;
  const std::string bytes(100000, 'x');
  updater::testing::write_file(dir.file("big"), bytes);
  updater::testing::write_file(dir.file("empty"), "");
  fs::create_symlink(dir.file("big"), dir.file("link"));

  // The second argument is the largest size accepted; a file of exactly that size maps.
  auto big = MappedFile::open(dir.file("big"), bytes.size());
  ASSERT_TRUE(big.ok()) << big.error().text;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(big.value().data()), big.value().size()),
            bytes);
  // An empty file maps with a limit of 0 and gives size 0.
  auto empty = MappedFile::open(dir.file("empty"), 0);
  ASSERT_TRUE(empty.ok()) << empty.error().text;
  EXPECT_EQ(empty.value().size(), 0U);

  // A limit one byte under the file's size is refused, and the limit appears in the text.
  EXPECT_EQ(MappedFile::open(dir.file("big"), bytes.size() - 1).error().text,
            "larger than 99999 bytes");
  EXPECT_EQ(MappedFile::open(dir.file("missing"), 10).error().text,
            "No such file or directory (os error 2)");
  // A folder is refused as not being a regular file.
  EXPECT_EQ(MappedFile::open(dir.path(), 10).error().text, "not a regular file");
  EXPECT_FALSE(MappedFile::open(dir.file("link"), bytes.size()).ok());  // never through a link
}

}  // namespace
}  // namespace brenvo::platform
