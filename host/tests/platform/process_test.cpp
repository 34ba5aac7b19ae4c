/*
 * Tests start_detached. It starts a program in its own session with its standard streams on
 * /dev/null, can hand on one descriptor as descriptor 3, and reports why a start failed. Each test
 * writes a shell probe that records what the started process sees. The test then polls for the
 * probe's output file, because the detached process runs on its own.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/test_support.hpp"

namespace brenvo::platform {
namespace {

std::string read_when_present(const std::string& path) {
  // Polls up to 200 times, 20 ms apart (about four seconds), and returns an empty string if the
  // finished output never appears.
  for (int i = 0; i < 200; ++i) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    if (s.str().find("done") != std::string::npos) return s.str();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

// A script in `dir` that runs `report` and writes its output, then "done", to out.txt at once.
std::string write_probe(const brenvo::testing::TempFolder& dir, const std::string& report) {
  const std::string script = dir.file("probe.sh");
  const std::string out = dir.file("out.txt");
  {
    std::ofstream s(script);
    // The probe writes to a .tmp file and renames it with mv, so out.txt appears only once
    // complete and a poll does not see half the output.
    s << "#!/bin/sh\n{ " << report << " echo done; } > \"" << out << ".tmp\"\nmv \"" << out
      << ".tmp\" \"" << out << "\"\n";
  }
  ::chmod(script.c_str(), 0755);
  return script;
}

TEST(PlatformProcess, StartsDetachedWithArgumentsAndNullStreams) {
  brenvo::testing::TempFolder dir;
  const std::string out = dir.file("out.txt");
  const std::string script = write_probe(
      dir,
      "echo \"args:$*\"; echo \"sid:$(ps -o sid= -p $$ | tr -d ' ')\"; echo \"pid:$$\";\n"
      "  echo \"ppid:$(ps -o ppid= -p $$ | tr -d ' ')\";\n"
      "  echo \"stdin:$(readlink /proc/$$/fd/0)\"; echo \"stderr:$(readlink /proc/$$/fd/2)\";\n"
      "  echo \"fds:$(ls /proc/$$/fd | wc -l)\";");
  ASSERT_TRUE(start_detached(script, {"--flag", "two words"}).ok());
  const std::string text = read_when_present(out);
  ASSERT_FALSE(text.empty());
  // $* joins the arguments with single spaces, so this line shows both arguments arriving in
  // order.
  EXPECT_NE(text.find("args:--flag two words\n"), std::string::npos) << text;
  EXPECT_NE(text.find("stdin:/dev/null\n"), std::string::npos) << text;
  EXPECT_NE(text.find("stderr:/dev/null\n"), std::string::npos) << text;
  // Its own session, and not our child: nothing is left for us to reap.
  const auto pid = text.substr(text.find("pid:") + 4,
                               text.find('\n', text.find("pid:")) - text.find("pid:") - 4);
  // A session id equal to the process's own pid means the process leads a new session.
  EXPECT_NE(text.find("sid:" + pid + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("ppid:" + std::to_string(::getpid()) + "\n"), std::string::npos) << text;
}

// The handed descriptor is the program's descriptor 3, whatever its number here; a failed
// start is still reported.
TEST(PlatformProcess, HandsOnOneDescriptorAsDescriptorThree) {
  brenvo::testing::TempFolder dir;
  const std::string out = dir.file("out.txt");
  const std::string script = write_probe(dir, "echo \"fd3:$(readlink /proc/$$/fd/3)\";");
  const std::string held = dir.file("held");
  std::ofstream(held) << "";
  for (const int spare : {0, 1}) {
    // With no descriptor free below it, the handed one is 3 itself; with one, it is higher.
    const int filler = spare == 1 ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
    const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    // Descriptors 0 to 2 hold the standard streams, so a file opened here gets 3 or higher.
    ASSERT_GE(fd, 3);
    // The descriptor is opened close-on-exec, yet the probe must see it as descriptor 3, so
    // start_detached has to pass it on itself.
    ASSERT_TRUE(start_detached(script, {}, fd).ok());
    const std::string text = read_when_present(out);
    EXPECT_NE(text.find("fd3:" + held + "\n"), std::string::npos) << text;
    ::unlink(out.c_str());
    // out.txt was removed just before this, so the next round waits for fresh output rather than
    // reading this round's.
    auto missing = start_detached(dir.file("missing"), {}, fd);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
    ::close(fd);
    if (filler >= 0) ::close(filler);
  }
}

TEST(PlatformProcess, ReportsWhyAProgramCannotStart) {
  brenvo::testing::TempFolder dir;
  auto missing = start_detached(dir.file("quor-core"), {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");

  const std::string plain = dir.file("not-executable");
  std::ofstream(plain) << "#!/bin/sh\n";
  // A file without the execute bit fails with permission denied, even though it starts with a #!
  // line.
  auto denied = start_detached(plain, {});
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error().text, "Permission denied (os error 13)");
}

}  // namespace
}  // namespace brenvo::platform
