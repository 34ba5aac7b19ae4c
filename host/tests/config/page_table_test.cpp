// The program's own page table, built from ui/ as it stands.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "config/asset_serve.hpp"
#include "config/brotli_decode.hpp"
#include "config/embedded_asset_table.hpp"
#include "test_files.hpp"

namespace brenvo::config {
namespace {

namespace fs = std::filesystem;
using testing::openssl_hash_source;
using testing::read_bytes;

// app.js comes from its own build path rather than from the ui folder, so source_of sends that one
// key there and joins every other key onto kUi.
const std::string kUi = BRENVO_TEST_UI_DIR;
const std::string kAppJs = BRENVO_TEST_UI_APP_JS;

std::string source_of(std::string_view key) {
  return key == "/app.js" ? kAppJs : kUi + std::string(key);
}

// The page files the folder holds right now, by the same rule as the build tool.
std::set<std::string> page_files_on_disk() {
  // The four named files are included only if they exist as regular files, and app.js is checked
  // at its own path.
  std::set<std::string> keys;
  for (const char* name : {"/index.html", "/i18n.js", "/styles.css", "/locales/README.md"}) {
    if (fs::is_regular_file(kUi + name)) keys.insert(name);
  }
  if (fs::is_regular_file(kAppJs)) keys.insert("/app.js");
  std::error_code ec;
  // The error_code overload means a missing locales folder adds no locale keys instead of
  // throwing; only regular files ending in .json are counted.
  for (fs::directory_iterator it(kUi + "/locales", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".json" && it->is_regular_file()) {
      keys.insert("/locales/" + it->path().filename().string());
    }
  }
  return keys;
}

// Compares the embedded keys with what page_files_on_disk finds now, so an added or removed page
// file fails here until the program is rebuilt.
TEST(ConfigPageTable, IsInStepWithThePageFolder) {
  // A page file added, removed or changed since the build would show here.
  std::set<std::string> keys;
  for (const EmbeddedAsset& file : page_asset_table().files)
    keys.insert(std::string(file.path));
  EXPECT_EQ(keys, page_files_on_disk());
}

TEST(ConfigPageTable, EveryStoredFileDecompressesToItsSource) {
  for (const EmbeddedAsset& file : page_asset_table().files) {
    const shared::Result<std::string> decoded = brotli_decompress(file.stored, file.plain_size);
    ASSERT_TRUE(decoded.ok()) << file.path << ": " << decoded.error().text;
    const std::optional<std::string> source = read_bytes(source_of(file.path));
    ASSERT_TRUE(source.has_value()) << file.path << " is gone from the page folder";
    // The comparison goes through EXPECT_TRUE, so a failure message shows the path and both sizes
    // rather than both whole file bodies.
    EXPECT_TRUE(decoded.value() == *source)
        << file.path << " differs from its source (" << decoded.value().size() << " bytes, source "
        << source->size() << ")";
  }
  const EmbeddedAssetTable& table = page_asset_table();
  // The totals are printed and recorded as test properties, so test reports carry the compression
  // figures.
  std::printf("page files: %zu, stored %zu bytes for %zu plain\n", table.files.size(),
              table.stored_total(), table.plain_total());
  RecordProperty("stored_bytes", std::to_string(table.stored_total()));
  RecordProperty("plain_bytes", std::to_string(table.plain_total()));
}

// Only hashes of files the table actually holds are expected, always app.js first, then i18n.js,
// so a missing app.js simply shortens the list.
TEST(ConfigPageTable, GlobalScriptHashesAreThoseOfAppThenI18n) {
  std::vector<std::string> expected;
  for (std::string_view key : {"/app.js", "/i18n.js"}) {
    if (page_asset_table().find(key) != nullptr) {
      expected.push_back(openssl_hash_source(source_of(key)));
    }
  }
  std::vector<std::string> actual(page_asset_table().global_script_hashes.begin(),
                                  page_asset_table().global_script_hashes.end());
  EXPECT_EQ(actual, expected);
  for (const std::string& hash : actual)
    EXPECT_EQ(hash.size(), 53u);
}

// The test is skipped while index.html is absent. With no inline scripts, the 'sha256- source in
// the served policy's script-src can only come from the global script hashes.
TEST(ConfigPageTable, MainPageHasNoInlineScripts) {
  const EmbeddedAsset* index = page_asset_table().find("/index.html");
  if (index == nullptr) GTEST_SKIP() << "ui/index.html is not there yet";
  EXPECT_TRUE(index->inline_script_hashes.empty());
  const shared::Result<AssetResponse> served =
      serve_asset(page_asset_table(), built_in_config().security, "/");
  ASSERT_TRUE(served.ok());
  EXPECT_EQ(served.value().path, "/index.html");
  EXPECT_NE(served.value().content_security_policy.find("script-src 'self' 'sha256-"),
            std::string::npos);
}

// PENDING PAGE: fails until the page folder holds all 17 files of the finished page
// (written by the page's developers); it passes on its own once they land.
TEST(ConfigPageTable, PendingPage_HoldsAllSeventeenPageFiles) {
  const char* expected[] = {"/index.html",
                            "/app.js",
                            "/i18n.js",
                            "/styles.css",
                            "/locales/en.json",
                            "/locales/tr.json",
                            "/locales/es.json",
                            "/locales/pt-BR.json",
                            "/locales/fr.json",
                            "/locales/de.json",
                            "/locales/zh-CN.json",
                            "/locales/ja.json",
                            "/locales/ko.json",
                            "/locales/hi.json",
                            "/locales/id.json",
                            "/locales/ar.json",
                            "/locales/README.md"};
  std::string missing;
  for (const char* key : expected) {
    // Every missing key is gathered into one message, so a single run lists all the absent files.
    if (page_asset_table().find(key) == nullptr) missing += std::string(" ") + key;
  }
  EXPECT_EQ(missing, "") << "page files not in the program yet:" << missing;
  // The count check also fails when the table holds files beyond the seventeen listed.
  EXPECT_EQ(page_asset_table().files.size(), 17u);
}

}  // namespace
}  // namespace brenvo::config
