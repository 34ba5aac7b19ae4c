/*
 * Tests the handling of update packages. safe_member_path and is_safe_link_target judge archive
 * paths and link targets, and is_tar_gz_package judges a download address by the end of its path.
 * unpack_installer extracts a tar.gz into a destination folder and returns the path of its
 * top-level "install" program. The UpdaterUnpack fixture builds each archive with make_tar_gz in a
 * sandbox folder. The sandbox is then checked to hold only the destination and the archive, so
 * anything written outside the destination shows up.
 */
#include "updater/package.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.hpp"

namespace brenvo::updater {
namespace {

namespace fs = std::filesystem;
using testing::TarMember;
using testing::TempFolder;
using Kind = TarMember::Kind;

TEST(UpdaterPackage, MemberPathsAndLinkTargets) {
  struct Case {
    const char* path;
    const char* safe;  // nullptr: refused
  };
  // "." steps, empty steps and a trailing slash are dropped, so "././a//b/./c/" gives "a/b/c", and
  // "./" and "." give the empty top. ".." as a whole step is refused anywhere, while "..a" and
  // "b.." are ordinary names.
  const Case cases[] = {
      {"install", "install"},
      {"./install", "install"},
      {"././a//b/./c/", "a/b/c"},
      {"./", ""},
      {".", ""},
      {"/etc/passwd", nullptr},
      {"//x", nullptr},
      {"..", nullptr},
      {"../x", nullptr},
      {"a/../b", nullptr},
      {"a/..", nullptr},
      {"", nullptr},
      {"..a/b..", "..a/b.."},
  };
  for (const Case& c : cases) {
    const auto safe = safe_member_path(c.path);
    if (c.safe == nullptr) {
      EXPECT_FALSE(safe.has_value()) << c.path;
    } else {
      ASSERT_TRUE(safe.has_value()) << c.path;
      EXPECT_EQ(*safe, c.safe);
    }
  }
  // Targets are judged relative to the link. A ".." step is refused even after a descending step,
  // and so are absolute, "." and empty targets.
  EXPECT_TRUE(is_safe_link_target("lib.so.1"));
  EXPECT_TRUE(is_safe_link_target("sub/lib.so.1"));
  EXPECT_FALSE(is_safe_link_target("../lib.so.1"));
  EXPECT_FALSE(is_safe_link_target("sub/../../x"));
  EXPECT_FALSE(is_safe_link_target("/bin/sh"));
  EXPECT_FALSE(is_safe_link_target("."));
  EXPECT_FALSE(is_safe_link_target(""));

  // Only the path decides: a query after ".tgz" is ignored, and ".tar.gz" inside a query does not
  // count.
  EXPECT_TRUE(is_tar_gz_package("https://h/BrenvoCompute-0.3.0.tar.gz"));
  EXPECT_TRUE(is_tar_gz_package("https://h/p.tgz?x=1"));
  EXPECT_FALSE(is_tar_gz_package("https://h/p?f=a.tar.gz"));
  EXPECT_FALSE(is_tar_gz_package("https://h/installer.run"));
}

class UpdaterUnpack : public ::testing::Test {
 protected:
  // Writes the archive beside the destination, inside a sandbox folder whose other entries
  // show whether anything was written outside the destination.
  shared::Result<std::string> unpack(const std::vector<TarMember>& members) {
    testing::write_file(sandbox_.file("package.tar.gz"), testing::make_tar_gz(members));
    fs::create_directory(destination());
    // UnpackLimits{} uses the default limits; the size limit case below passes its own.
    return unpack_installer(sandbox_.file("package.tar.gz"), destination(), UnpackLimits{});
  }
  std::string destination() const { return sandbox_.file("dest"); }
  std::vector<std::string> sandbox_entries() const {
    return testing::folder_entries(sandbox_.path());
  }
  TempFolder sandbox_;
};

// A valid top-level installer, added beside a bad member so that a refusal comes from that member
// and not from a missing installer.
const TarMember kInstall{"install", Kind::kFile, "#!/bin/sh\nexit 0\n", 0755};

TEST_F(UpdaterUnpack, UnpacksAPackageWithItsInstaller) {
  // Covers folders, a symlink, a hardlink whose target is given as an archive path, and a set-uid
  // file.
  auto installer = unpack({{"./", Kind::kFolder, "", 0755},
                           {"./lib", Kind::kFolder, "", 0755},
                           {"./lib/libx.so.1", Kind::kFile, "ELF", 0644},
                           {"./lib/libx.so", Kind::kSymlink, "libx.so.1"},
                           {"./lib/again", Kind::kHardlink, "lib/libx.so.1"},
                           {"./setuid", Kind::kFile, "s", 04755},
                           {"./install", Kind::kFile, "#!/bin/sh\n", 0755}});
  ASSERT_TRUE(installer.ok()) << installer.error().text;
  // The returned path is built on the canonical destination, with any links in the sandbox path
  // resolved.
  EXPECT_EQ(installer.value(), fs::canonical(destination()).string() + "/install");
  EXPECT_EQ(testing::read_file(destination() + "/lib/libx.so"), "ELF");
  EXPECT_EQ(testing::read_file(destination() + "/lib/again"), "ELF");
  const auto perms = fs::status(destination() + "/setuid").permissions();
  // The set-uid bit stored in the archive is not kept on the unpacked file.
  EXPECT_EQ(perms & fs::perms::set_uid, fs::perms::none);
}

TEST_F(UpdaterUnpack, RefusesUnsafeMembersWithoutWritingOutside) {
  const std::string outside = sandbox_.file("escaped");
  struct Case {
    std::string name;
    std::vector<TarMember> members;
    std::string error;
  };
  const Case cases[] = {
      {"dot dot",
       {kInstall, {"../escaped", Kind::kFile, "x"}},
       "the update package holds an unsafe path \"../escaped\""},
      {"dot dot inside",
       {{"a/../../escaped", Kind::kFile, "x"}, kInstall},
       "the update package holds an unsafe path \"a/../../escaped\""},
      {"absolute",
       {{outside, Kind::kFile, "x"}, kInstall},
       "the update package holds an unsafe path \"" + outside + "\""},
      {"symlink out",
       {{"link", Kind::kSymlink, "../"}, kInstall},
       "the update package holds a link leading out: \"link\""},
      {"absolute symlink",
       {{"link", Kind::kSymlink, sandbox_.path()}, kInstall},
       "the update package holds a link leading out: \"link\""},
      {"hardlink out",
       {{"link", Kind::kHardlink, "../package.tar.gz"}, kInstall},
       "the update package holds a link leading out: \"link\""},
      {"fifo",
       {{"pipe", Kind::kFifo, ""}, kInstall},
       "the update package holds a member that is no file, folder or link: \"pipe\""},
      {"no installer",
       {{"readme", Kind::kFile, "x"}},
       "the update package has no program \"install\" at its top"},
      {"installer not executable",
       {{"install", Kind::kFile, "x", 0644}},
       "the update package's \"install\" is not executable"},
      {"installer is a link",
       {{"real", Kind::kFile, "x", 0755}, {"install", Kind::kSymlink, "real"}},
       "the update package has no program \"install\" at its top"},
      {"installer is a folder",
       {{"install/", Kind::kFolder, "", 0755}},
       "the update package has no program \"install\" at its top"},
      {"installer one level down",
       {{"sub/install", Kind::kFile, "x", 0755}},
       "the update package has no program \"install\" at its top"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto installer = unpack(c.members);
    ASSERT_FALSE(installer.ok());
    EXPECT_EQ(installer.error().text, c.error);
    // After each refusal only these two entries may exist in the sandbox, showing that nothing
    // escaped the destination.
    EXPECT_EQ(sandbox_entries(), (std::vector<std::string>{"dest", "package.tar.gz"}));
    // The destination is emptied so that the next case starts fresh; unpack creates it again.
    fs::remove_all(destination());
  }
}

TEST_F(UpdaterUnpack, RefusesWritingThroughALinkInside) {
  // "d" leads to a folder inside; a member below "d" would still be written through the link.
  auto installer = unpack({{"sub/", Kind::kFolder, "", 0755},
                           {"d", Kind::kSymlink, "sub"},
                           {"d/x", Kind::kFile, "x"},
                           kInstall});
  ASSERT_FALSE(installer.ok());
  // Only the prefix is fixed; the rest of the text comes from the failing system call.
  EXPECT_TRUE(installer.error().text.starts_with("cannot unpack \"d/x\": "))
      << installer.error().text;
}

TEST_F(UpdaterUnpack, RefusesDamagedArchivesAndTooMuchData) {
  testing::write_file(sandbox_.file("bad.tar.gz"), "not an archive");
  fs::create_directory(destination());
  // A file that is no gzip archive is refused; only the failure is checked, not its text.
  auto bad = unpack_installer(sandbox_.file("bad.tar.gz"), destination(), UnpackLimits{});
  ASSERT_FALSE(bad.ok());

  testing::write_file(
      sandbox_.file("big.tar.gz"),
      testing::make_tar_gz({{"install", Kind::kFile, std::string(5000, 'x'), 0755}}));
  // A 5000-byte member against a 4096-byte total limit; the error names the limit.
  auto big = unpack_installer(sandbox_.file("big.tar.gz"), destination(),
                              UnpackLimits{.max_total_bytes = 4096, .max_entries = 10});
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().text, "the update package unpacks to more than 4096 bytes");
}

}  // namespace
}  // namespace brenvo::updater
