// The report of a failed update's installer, read on the next start: its reader, the place it
// is looked for, its one reading, and what the user reads in the page's language.
#include "updater/install_failure.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "i18n/locales.hpp"
#include "test_support.hpp"

namespace brenvo::updater {
namespace {

namespace fs = std::filesystem;
using brenvo::testing::TempFolder;

struct LocaleGuard {
  explicit LocaleGuard(std::string_view tag) {
    i18n::set_current_locale(i18n::resolve_locale(tag));
  }
  ~LocaleGuard() { i18n::set_current_locale(0); }
  LocaleGuard(const LocaleGuard&) = delete;
  LocaleGuard& operator=(const LocaleGuard&) = delete;
};

TEST(InstallFailure, TheReportIsReadLineByLineAndDistrusted) {
  struct Case {
    const char* text;
    const char* version;
    const char* reason;
    const char* detail;
  } cases[] = {
      {"version=0.3.0\nreason=noSpace\ndetail=cannot copy the programs\n", "0.3.0", "noSpace",
       "cannot copy the programs"},
      {"reason=libraries\ndetail=needs libfoo.so.1\nversion=1.2.3-rc.1+b7", "1.2.3-rc.1+b7",
       "libraries", "needs libfoo.so.1"},
      // An unknown reason is "other"; an unknown name and a line without "=" are ignored.
      {"reason=rm -rf /\ncolour=blue\njunk\ndetail=a=b", "", "other", "a=b"},
      // A version that is no plain version text is dropped, never shown.
      {"version=0.3.0 <b>x</b>\nreason=noSpace", "", "noSpace", ""},
      {"version=\xff\xfe", "", "other", ""},
      // Control characters in the detail become blanks.
      {"detail=one\rtwo\x1b[31m", "", "other", "one two [31m"},
      {"", "", "other", ""},
  };
  for (const Case& c : cases) {
    const InstallFailure f = parse_install_failure(c.text);
    EXPECT_EQ(f.version, c.version) << c.text;
    EXPECT_EQ(f.reason, c.reason) << c.text;
    EXPECT_EQ(f.detail, c.detail) << c.text;
  }
  const InstallFailure longer = parse_install_failure("detail=" + std::string(10000, 'x'));
  EXPECT_EQ(longer.detail.size(), 2000U);
}

TEST(InstallFailure, ItIsLookedForInTheFolderOfThePerUserLayout) {
  EXPECT_EQ(install_folder_of("/home/u/.local/lib/brenvo-compute/versions/0.2.1/BrenvoCompute"),
            "/home/u/.local/lib/brenvo-compute");
  EXPECT_EQ(install_folder_of("/home/u/.local/lib/brenvo-compute/versions/0.2.1-2/brenvo-cmd"),
            "/home/u/.local/lib/brenvo-compute");
  for (const char* other : {"/usr/lib/brenvo-compute/BrenvoCompute", "/opt/BrenvoCompute",
                            "BrenvoCompute", "", "/versions/0.2.1/BrenvoCompute"}) {
    EXPECT_EQ(install_folder_of(other), std::nullopt) << other;
  }
}

TEST(InstallFailure, ItIsToldOnceAndOnlyFromAPlainFileOfThisUser) {
  TempFolder folder;
  EXPECT_EQ(take_install_failure(folder.path()), std::nullopt);
  folder.write("update-failed", "version=0.3.0\nreason=noSpace\ndetail=cannot copy the programs\n");
  const auto first = take_install_failure(folder.path());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->version, "0.3.0");
  EXPECT_FALSE(fs::exists(folder.file("update-failed")));
  EXPECT_EQ(take_install_failure(folder.path()), std::nullopt);

  // A link in its place is neither followed nor removed; its target stays as it was.
  folder.write("elsewhere", "version=9.9.9\n");
  fs::create_symlink(folder.file("elsewhere"), folder.file("update-failed"));
  EXPECT_EQ(take_install_failure(folder.path()), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(folder.file("update-failed")));
  EXPECT_TRUE(fs::exists(folder.file("elsewhere")));
  fs::remove(folder.file("update-failed"));

  // A folder or a FIFO in its place is no report, and the start does not wait on it.
  ASSERT_EQ(::mkfifo(folder.file("update-failed").c_str(), 0600), 0);
  EXPECT_EQ(take_install_failure(folder.path()), std::nullopt);
  fs::remove(folder.file("update-failed"));

  // One too large to be a report is dropped, so that it is not met on every start.
  folder.write("update-failed", std::string(20000, 'x'));
  EXPECT_EQ(take_install_failure(folder.path()), std::nullopt);
  EXPECT_FALSE(fs::exists(folder.file("update-failed")));
}

TEST(InstallFailure, TheUserReadsASentenceInThePagesLanguageThenTheInstallersWords) {
  InstallFailure f{"0.3.0", "noSpace", "cannot copy the programs"};
  EXPECT_EQ(install_failure_text(f, "0.2.1"),
            "Brenvo Compute 0.3.0 could not be installed because the disk is full, so version "
            "0.2.1 was started again. Free some disk space and try the update again. (Details: "
            "cannot copy the programs)");
  {
    LocaleGuard german("de-DE");
    EXPECT_EQ(install_failure_text(f, "0.2.1"),
              "Brenvo Compute 0.3.0 konnte nicht installiert werden, weil der Datenträger voll "
              "ist; deshalb wurde Version 0.2.1 wieder gestartet. Geben Sie Speicherplatz frei "
              "und versuchen Sie das Update erneut. (Einzelheiten: cannot copy the programs)");
  }
  {
    LocaleGuard japanese("ja");
    f = {"0.3.0", "libraries", ""};
    EXPECT_EQ(install_failure_text(f, "0.2.1"),
              "このシステムに必要なライブラリがないため Brenvo Compute 0.3.0 "
              "をインストールできず、バージョン 0.2.1 を再び起動しました。");
  }
  f = {"", "other", "x"};
  EXPECT_EQ(install_failure_text(f, "0.2.1"),
            "Brenvo Compute — could not be installed, so version 0.2.1 was started again. "
            "(Details: x)");
}

}  // namespace
}  // namespace brenvo::updater
