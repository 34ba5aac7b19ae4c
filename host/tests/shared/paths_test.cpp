/*
 * Drives the path helpers through the environment. In each case an EnvScope sets or unsets
 * variables inside a fresh TempFolder; both are undone at the end of that loop pass, and then the
 * helper's result is compared. The runtime folder cases expect either the exact path and its mode
 * afterwards, or a refusal that names the folder runtime_folder() reports. The other tests check
 * the data folder's fallback order, the user name, the socket path, the executable path and the OS
 * error text.
 */
#include "platform/paths.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "platform/os_error.hpp"
#include "support/test_support.hpp"

namespace brenvo::platform {
namespace {

using brenvo::testing::EnvScope;
using brenvo::testing::TempFolder;

// Keeps only the permission bits, including the sticky bit, so 01777 can be compared; a failed
// stat gives 0.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The program and the agent take the runtime folder through one road: these are its cases.
TEST(PlatformPaths, RuntimeFolderIsMadeForThisUserOrRefused) {
  struct Case {
    const char* name;
    // Arranges the environment and the folders; gives the folder expected, or nullopt
    // when the folder must be refused.
    std::function<std::optional<std::string>(const TempFolder&, EnvScope&)> arrange;
    mode_t mode;          // the folder's mode afterwards, when it is taken
    const char* refusal;  // a part of the refusal's text
  };
  // Each case runs in its own folder and environment, so none sees another's variables.
  const Case cases[] = {
      {"an own folder keeps its place, made 0700",
       [](const TempFolder& t, EnvScope& env) -> std::optional<std::string> {
         ::mkdir(t.file("run").c_str(), 0755);
         // The folder starts at 0755, so finding 0700 afterwards shows the helper tightened it.
         env.set("XDG_RUNTIME_DIR", t.file("run"));
         return t.file("run");
       },
       0700, nullptr},
      {"a folder that does not exist yet is made",
       [](const TempFolder& t, EnvScope& env) -> std::optional<std::string> {
         // Several levels are missing, so the parents must be made as well for the call to
         // succeed.
         env.set("XDG_RUNTIME_DIR", t.file("not/yet/there"));
         return t.file("not/yet/there");
       },
       0700, nullptr},
      {"unset, with no ~/.cache yet",
       [](const TempFolder& t, EnvScope& env) -> std::optional<std::string> {
         env.unset("XDG_RUNTIME_DIR");
         env.unset("XDG_CACHE_HOME");
         ::mkdir(t.file("home").c_str(), 0755);
         env.set("HOME", t.file("home"));
         // With both XDG variables unset, the expected place is .cache under HOME, which does not
         // exist yet.
         return t.file("home/.cache");
       },
       0700, nullptr},
      {"relative, with the cache folder set",
       [](const TempFolder& t, EnvScope& env) -> std::optional<std::string> {
         // A relative XDG_RUNTIME_DIR is passed over in favour of XDG_CACHE_HOME.
         env.set("XDG_RUNTIME_DIR", "run");
         env.set("XDG_CACHE_HOME", t.file("cache"));
         return t.file("cache");
       },
       0700, nullptr},
      {"no home at all: the shared temporary folder, left as it is",
       [](const TempFolder& t, EnvScope& env) -> std::optional<std::string> {
         env.unset("XDG_RUNTIME_DIR");
         env.unset("XDG_CACHE_HOME");
         env.unset("HOME");
         ::mkdir(t.file("tmp").c_str(), 01777);
         ::chmod(t.file("tmp").c_str(), 01777);
         // With no HOME either, TMPDIR is taken, and its mode 01777 must stay as it is.
         env.set("TMPDIR", t.file("tmp"));
         return t.file("tmp");
       },
       01777, nullptr},
      {"a link to an own folder",
       [](const TempFolder& t, EnvScope& env) -> std::optional<std::string> {
         ::mkdir(t.file("real").c_str(), 0700);
         // The link's result is discarded; the path expected is the link itself, while stat reads
         // the mode through it.
         static_cast<void>(::symlink(t.file("real").c_str(), t.file("link").c_str()));
         env.set("XDG_RUNTIME_DIR", t.file("link"));
         return t.file("link");
       },
       0700, nullptr},
      {"a file in its place",
       [](const TempFolder& t, EnvScope& env) -> std::optional<std::string> {
         // A regular file where the folder should be is refused with the system's not-a-directory
         // text.
         t.write("file", "x");
         env.set("XDG_RUNTIME_DIR", t.file("file"));
         return std::nullopt;
       },
       0, "Not a directory"},
      {"a link to a file",
       [](const TempFolder& t, EnvScope& env) -> std::optional<std::string> {
         t.write("file", "x");
         // Following the link reaches a file, so the refusal is the same as for the file itself.
         static_cast<void>(::symlink(t.file("file").c_str(), t.file("link").c_str()));
         env.set("XDG_RUNTIME_DIR", t.file("link"));
         return std::nullopt;
       },
       0, "Not a directory"},
      {"another user's folder open to all, as /tmp is",
       [](const TempFolder& t, EnvScope& env) -> std::optional<std::string> {
         ::mkdir(t.file("shared").c_str(), 01777);
         ::chmod(t.file("shared").c_str(), 01777);
         // Only root can give the folder to another owner; the chown result is discarded.
         if (::geteuid() == 0) static_cast<void>(::chown(t.file("shared").c_str(), 65534, 65534));
         // Without root, / is used instead, since it belongs to another user for an unprivileged
         // run.
         env.set("XDG_RUNTIME_DIR", ::geteuid() == 0 ? t.file("shared") : std::string("/"));
         env.set("TMPDIR", t.file("tmp"));
         return std::nullopt;
       },
       0, "belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder t;
    EnvScope env;
    // The environment is arranged before the call, because the helper reads it when called.
    const std::optional<std::string> expected = c.arrange(t, env);
    auto got = prepare_runtime_folder();
    if (expected) {
      ASSERT_TRUE(got.ok()) << got.error().text;
      EXPECT_EQ(got.value(), *expected);
      // The prepared folder must equal what runtime_folder() computes under the same environment.
      EXPECT_EQ(got.value(), runtime_folder());
      EXPECT_EQ(mode_of(*expected), c.mode);
    } else {
      ASSERT_FALSE(got.ok());
      // The refusal names the folder that runtime_folder() gives, then a colon and the reason.
      EXPECT_NE(got.error().text.find("cannot use the runtime folder " + runtime_folder() + ": "),
                std::string::npos)
          << got.error().text;
      EXPECT_NE(got.error().text.find(c.refusal), std::string::npos) << got.error().text;
    }
  }
}

TEST(PlatformPaths, AgentDataFolderRule) {
  EnvScope env;
  env.set("QUOR_DATA_DIR", "/srv/quor");
  EXPECT_EQ(agent_data_folder(), "/srv/quor");
  // An empty value still counts as set and is returned as it is.
  env.set("QUOR_DATA_DIR", "");
  EXPECT_EQ(agent_data_folder(), "");
  env.unset("QUOR_DATA_DIR");
  env.set("XDG_DATA_HOME", "/d");
  EXPECT_EQ(agent_data_folder(), "/d/com.brenvo.compute");
  // A relative XDG_DATA_HOME is ignored, and the folder under HOME is used.
  env.set("XDG_DATA_HOME", "relative");
  env.set("HOME", "/home/u");
  EXPECT_EQ(agent_data_folder(), "/home/u/.local/share/com.brenvo.compute");
  env.unset("XDG_DATA_HOME");
  env.unset("HOME");
  // With neither variable set, TMPDIR is used, and its trailing slash is not doubled.
  env.set("TMPDIR", "/t/");
  EXPECT_EQ(agent_data_folder(), "/t/com.brenvo.compute");
}

TEST(PlatformPaths, UserNameAndSocket) {
  EnvScope env;
  env.unset("USERNAME");
  env.unset("USER");
  // With neither variable set, the name is the literal "user".
  EXPECT_EQ(user_name(), "user");
  env.set("USER", "bob");
  EXPECT_EQ(user_name(), "bob");
  // USERNAME takes precedence over USER even when it is empty.
  env.set("USERNAME", "");
  EXPECT_EQ(user_name(), "");
  env.set("XDG_RUNTIME_DIR", "/run/user/7");
  // The user name is empty here, so these are the digits of the empty string, as in the socket
  // test.
  EXPECT_EQ(agent_socket_path(), "/run/user/7/brenvo-core-e3b0c44298fc");
  env.set("XDG_RUNTIME_DIR", "not/absolute");
  env.unset("XDG_CACHE_HOME");
  env.set("HOME", "/h");
  // A relative runtime variable falls back to .cache under HOME.
  EXPECT_EQ(runtime_folder(), "/h/.cache");
}

TEST(PlatformPaths, OwnExecutableAndOsErrors) {
  auto exe = own_executable_path();
  ASSERT_TRUE(exe.ok());
  // This is the test binary's own name, so the call must find the running process's path.
  EXPECT_TRUE(exe.value().ends_with("/shared_tests")) << exe.value();
  // The text is the platform's message for the errno value, followed by the number in parentheses.
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(110), "Connection timed out (os error 110)");
}

}  // namespace
}  // namespace brenvo::platform
