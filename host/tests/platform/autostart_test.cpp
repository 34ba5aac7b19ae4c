/*
 * Tests the autostart entry: where it is written, what its Exec line holds and how it is quoted,
 * when an entry counts as enabled, and which system errors reach the caller. Before each test the
 * fixture points XDG_CONFIG_HOME at a fresh temporary folder. Afterwards it restores the old value
 * or unsets the variable, so no test touches the real autostart folder.
 */
#include "platform/autostart.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/atomic_file.hpp"
#include "support/test_support.hpp"

namespace brenvo::platform {
namespace {

class PlatformAutostart : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The old value is kept only if the variable was set, which lets TearDown choose between
    // restoring and unsetting it.
    if (old != nullptr) saved_ = old;
    ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }
  brenvo::testing::TempFolder dir_;
  std::optional<std::string> saved_;
  // The executable path contains a space, so the Exec line must quote it.
  AutostartService service_{"com.brenvo.compute", "Brenvo Compute",
                            "/opt/Brenvo Compute/BrenvoCompute", "--background"};
};

TEST_F(PlatformAutostart, EnableWritesAValidEntryAndDisableRemovesIt) {
  // The entry lives at autostart/<id>.desktop under XDG_CONFIG_HOME.
  EXPECT_EQ(service_.entry_path(), dir_.file("autostart/com.brenvo.compute.desktop"));
  EXPECT_FALSE(service_.is_enabled().value());
  EXPECT_TRUE(service_.disable().ok());  // no entry: nothing to do
  EXPECT_EQ(::access(service_.entry_path().c_str(), F_OK), -1);

  ASSERT_TRUE(service_.enable().ok());
  EXPECT_TRUE(service_.is_enabled().value());
  const std::string text = read_whole_file(service_.entry_path()).value();
  EXPECT_NE(text.find("Exec=\"/opt/Brenvo Compute/BrenvoCompute\" \"--background\"\n"),
            std::string::npos)
      << text;
  // desktop-file-validate must be on PATH, and the entry path is wrapped in single quotes for the
  // shell.
  const std::string check = "desktop-file-validate '" + service_.entry_path() + "'";
  EXPECT_EQ(std::system(check.c_str()), 0) << text;

  ASSERT_TRUE(service_.disable().ok());
  EXPECT_FALSE(service_.is_enabled().value());
}

TEST_F(PlatformAutostart, SwitchedOffEntriesCountAsDisabled) {
  // Hidden=true or X-GNOME-Autostart-enabled=false switch an entry off, but only inside the
  // [Desktop Entry] group. The same key in another group is ignored.
  EXPECT_TRUE(autostart_entry_enabled("[Desktop Entry]\nExec=x\n"));
  EXPECT_FALSE(autostart_entry_enabled("[Desktop Entry]\nHidden=true\n"));
  EXPECT_FALSE(autostart_entry_enabled("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n"));
  EXPECT_TRUE(autostart_entry_enabled("[Other]\nHidden=true\n[Desktop Entry]\nExec=x\n"));
}

TEST_F(PlatformAutostart, QuotesSpecialCharactersInThePath) {
  AutostartService odd("com.brenvo.compute", "Brenvo Compute", "/o\"p$t/50%/a\\b", "--background");
  const std::string text = odd.entry_text().value();
  // The path's one backslash becomes four in the file: it is escaped once by the Exec quoting
  // rules and once more as a desktop-file string. The quote and dollar sign get one backslash
  // each, and the percent sign is doubled.
  EXPECT_NE(text.find("Exec=\"/o\\\"p\\$t/50%%/a\\\\\\\\b\" \"--background\"\n"), std::string::npos)
      << text;
  AutostartService broken("com.brenvo.compute", "Brenvo Compute", "/a\nb", "--background");
  // A line feed in the path cannot fit in a one-line key, so enable fails.
  EXPECT_FALSE(broken.enable().ok());
}

TEST_F(PlatformAutostart, UnwritableFolderGivesTheSystemText) {
  ::mkdir((dir_.file("autostart")).c_str(), 0500);
  // The folder was made with mode 0500, which lets the owner read it but not create files in it.
  if (::geteuid() != 0) {
    auto r = service_.enable();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "Permission denied (os error 13)");
    return;
  }
  // Root writes anywhere: try as an ordinary account in a child process.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    // Exit status 2 marks a child that could not switch to the other user.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    auto r = service_.enable();
    const std::string text = r.ok() ? "ok" : r.error().text;
    // The child's outcome goes back to the parent through the pipe as text.
    [[maybe_unused]] auto n = ::write(pipe_fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  char buffer[256] = {};
  // One byte is held back so that the zeroed buffer stays NUL-terminated for the string built
  // below.
  const auto n = ::read(pipe_fds[0], buffer, sizeof buffer - 1);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer), "Permission denied (os error 13)");
}

TEST_F(PlatformAutostart, AFileInPlaceOfTheFolderGivesTheSystemText) {
  std::ofstream(dir_.file("autostart")) << "not a folder";
  auto r = service_.enable();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "Not a directory (os error 20)");
  // is_enabled still succeeds and reports false when a file stands where the folder should be.
  EXPECT_FALSE(service_.is_enabled().value());
}

}  // namespace
}  // namespace brenvo::platform
