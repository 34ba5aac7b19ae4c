#include "platform/paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/os_error.hpp"
#include "support/test_support.hpp"

namespace brenvo::platform {
namespace {

using brenvo::testing::EnvScope;

TEST(PlatformPaths, AgentDataFolderRule) {
  EnvScope env;
  env.set("QUOR_DATA_DIR", "/srv/quor");
  EXPECT_EQ(agent_data_folder(), "/srv/quor");
  env.set("QUOR_DATA_DIR", "");
  EXPECT_EQ(agent_data_folder(), "");
  env.unset("QUOR_DATA_DIR");
  env.set("XDG_DATA_HOME", "/d");
  EXPECT_EQ(agent_data_folder(), "/d/com.brenvo.compute");
  env.set("XDG_DATA_HOME", "relative");
  env.set("HOME", "/home/u");
  EXPECT_EQ(agent_data_folder(), "/home/u/.local/share/com.brenvo.compute");
  env.unset("XDG_DATA_HOME");
  env.unset("HOME");
  env.set("TMPDIR", "/t/");
  EXPECT_EQ(agent_data_folder(), "/t/com.brenvo.compute");
}

TEST(PlatformPaths, UserNameAndSocket) {
  EnvScope env;
  env.unset("USERNAME");
  env.unset("USER");
  EXPECT_EQ(user_name(), "user");
  env.set("USER", "bob");
  EXPECT_EQ(user_name(), "bob");
  env.set("USERNAME", "");
  EXPECT_EQ(user_name(), "");
  env.set("XDG_RUNTIME_DIR", "/run/user/7");
  EXPECT_EQ(agent_socket_path(), "/run/user/7/brenvo-core-e3b0c44298fc");
  env.set("XDG_RUNTIME_DIR", "not/absolute");
  env.unset("XDG_CACHE_HOME");
  env.set("HOME", "/h");
  EXPECT_EQ(runtime_folder(), "/h/.cache");
}

TEST(PlatformPaths, OwnExecutableAndOsErrors) {
  auto exe = own_executable_path();
  ASSERT_TRUE(exe.ok());
  EXPECT_TRUE(exe.value().ends_with("/shared_tests")) << exe.value();
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(110), "Connection timed out (os error 110)");
}

}  // namespace
}  // namespace brenvo::platform
