// The updater as the program links it trusts only the system's CA store: the tests' own
// server, whose certificate comes from a CA made for the tests, is refused.
#include <gtest/gtest.h>

#include "https_server.hpp"
#include "runtime/runtime.hpp"
#include "updater/update_commands.hpp"

namespace brenvo::updater {
namespace {

TEST(UpdaterReleaseTrust, TheTestServersCertificateIsNotTrusted) {
  if (!kExtraCaFile.empty()) GTEST_SKIP() << "this build trusts an extra CA file";
  testing::TestServer server;
  server.serve("/desktop/stable/latest.json", testing::Answer{200, "{}", ""});
  UpdateContext c;
  c.running_version = "0.2.1";
  c.endpoint = server.url("/desktop/stable/latest.json");
  c.key_text = std::string(kTrustedKeyText);
  auto answer = runtime::run_blocking(check_update(c));
  ASSERT_FALSE(answer.ok());
  // The user's sentence first, then what the check met.
  EXPECT_TRUE(answer.error().text.starts_with(
      "The update server gave an answer that cannot be used. Try again later. (Details: The "
      "update check failed: cannot fetch " +
      c.endpoint + ": "))
      << answer.error().text;
  EXPECT_NE(answer.error().text.find("certificate"), std::string::npos) << answer.error().text;
}

}  // namespace
}  // namespace brenvo::updater
