/*
 * Tests parse_manifest. It reads a JSON release manifest for one named platform and keeps the
 * version, notes, publication date, and that platform's package address and signature. Anything it
 * cannot use is refused with an error text that names the member or value at fault.
 */
#include "updater/manifest.hpp"

#include <gtest/gtest.h>

namespace brenvo::updater {
namespace {

// The platform key looked up under "platforms"; entries for other platforms are ignored.
constexpr const char* kPlatform = "linux-x86_64";

TEST(UpdaterManifest, ReadsTheReleaseOfThisPlatform) {
  // The "extra" member and the other platform's entry show that unknown members do not cause a
  // refusal.
  auto m = parse_manifest(R"({
    "version": "v0.3.0", "notes": "Faster start", "pub_date": "2025-01-02T03:04:05Z",
    "extra": [1, 2],
    "platforms": {
      "windows-x86_64": {"url": "https://dl.example/w.exe", "signature": "W"},
      "linux-x86_64": {"url": "HTTPS://Dl.Example/a/../BrenvoCompute-0.3.0.tar.gz",
                       "signature": "U0lH"}}})",
                          kPlatform);
  ASSERT_TRUE(m.ok()) << m.error().text;
  // A leading "v" is accepted and dropped: "v0.3.0" reads as version 0.3.0.
  EXPECT_EQ(to_canonical_text(m.value().version), "0.3.0");
  EXPECT_EQ(m.value().notes, "Faster start");
  EXPECT_EQ(m.value().pub_date, "2025-01-02T03:04:05Z");
  // The address comes back normalised: the scheme and host are lowercased and the "a/.." step is
  // removed, leaving the file directly under the root.
  EXPECT_EQ(m.value().url, "https://dl.example/BrenvoCompute-0.3.0.tar.gz");
  EXPECT_EQ(m.value().signature, "U0lH");

  auto minimal = parse_manifest(
      R"({"version":"1.0.0","notes":null,"platforms":{"linux-x86_64":{"url":"https://h/i","signature":""}}})",
      kPlatform);
  ASSERT_TRUE(minimal.ok()) << minimal.error().text;
  // A null "notes" and a missing "pub_date" both give empty optionals. An empty signature text is
  // not refused here.
  EXPECT_FALSE(minimal.value().notes.has_value());
  EXPECT_FALSE(minimal.value().pub_date.has_value());
}

TEST(UpdaterManifest, RefusesWhatItCannotUseWithAText) {
  // A valid "platforms" member, appended so that each case differs from an acceptable manifest
  // only in the member it breaks.
  const std::string release =
      R"("platforms":{"linux-x86_64":{"url":"https://h/p","signature":"S"}})";
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"", "the update manifest is not JSON: "},
      {"[1]", "the update manifest is not a JSON object"},
      {"{" + release + "}", "the update manifest has no member \"version\""},
      {R"({"version":1,)" + release + "}", "the update manifest member \"version\" is not a text"},
      {R"({"version":"1.2",)" + release + "}",
       "the update manifest's version \"1.2\" is not a semantic version"},
      {R"({"version":"1.2.3","notes":5,)" + release + "}",
       "the update manifest member \"notes\" is not a text"},
      {R"({"version":"1.2.3"})", "the update manifest has no \"platforms\" object"},
      {R"({"version":"1.2.3","platforms":{"linux-aarch64":{}}})",
       "the update manifest has no release for linux-x86_64"},
      {R"({"version":"1.2.3","platforms":{"linux-x86_64":{"signature":"S"}}})",
       "the linux-x86_64 release has no member \"url\""},
      {R"({"version":"1.2.3","platforms":{"linux-x86_64":{"url":"http://h/p","signature":"S"}}})",
       "the linux-x86_64 package address is not https: http://h/p"},
      {R"({"version":"1.2.3","platforms":{"linux-x86_64":{"url":"https://","signature":"S"}}})",
       "the linux-x86_64 package address is not valid: "},
      {R"({"version":"1.2.3","platforms":{"linux-x86_64":{"url":"https://h/p"}}})",
       "the linux-x86_64 release has no member \"signature\""},
  };
  for (const Case& c : cases) {
    auto m = parse_manifest(c.body, kPlatform);
    ASSERT_FALSE(m.ok()) << c.body;
    // A prefix match, because some texts go on with details from the JSON reader or the address
    // parser, e.g. the empty body's error continues after "not JSON: ".
    EXPECT_TRUE(m.error().text.starts_with(c.error)) << m.error().text;
  }
}

}  // namespace
}  // namespace brenvo::updater
