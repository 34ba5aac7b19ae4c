// The page-file table, lookup and serve, on fixture tables made by the build's own tool.
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "config/asset_lookup.hpp"
#include "config/asset_serve.hpp"
#include "config/brotli_decode.hpp"
#include "config/content_security_policy.hpp"
#include "config/embedded_asset_table.hpp"
#include "test_files.hpp"

namespace brenvo::config {

// These give the tests their fixture tables. The full one holds the page files of the fixture
// folder. The partial one holds only /i18n.js and /locales/en.json, as MissingPageFilesAreLeftOut
// checks.
const EmbeddedAssetTable& fixture_asset_table();
const EmbeddedAssetTable& partial_asset_table();

namespace {

using testing::openssl_hash_source;
using testing::openssl_hash_source_of_text;
using testing::read_bytes;

// Table keys begin with "/", so a key appended to this folder path gives the source file, e.g.
// kFixture + "/app.js".
const std::string kFixture = BRENVO_TEST_FIXTURE_UI;

// Collects the keys into a set, so comparisons ignore the order of the table's entries.
std::set<std::string> keys_of(const EmbeddedAssetTable& table) {
  std::set<std::string> keys;
  for (const EmbeddedAsset& file : table.files)
    keys.insert(std::string(file.path));
  return keys;
}

TEST(ConfigAssetTable, HoldsExactlyThePageFilesOfTheFolder) {
  // extra.html and locales/notes.txt are in the folder but are not page files.
  EXPECT_EQ(keys_of(fixture_asset_table()),
            (std::set<std::string>{"/index.html", "/app.js", "/i18n.js", "/styles.css",
                                   "/locales/de.json", "/locales/en.json", "/locales/README.md"}));
}

// For each entry, plain_size must equal the source file's size, and decompressing the stored bytes
// with that size must give the source back. The summed sizes must then match stored_total and
// plain_total.
TEST(ConfigAssetTable, EveryStoredFileDecompressesToItsSource) {
  const EmbeddedAssetTable& table = fixture_asset_table();
  std::size_t stored = 0;
  std::size_t plain = 0;
  for (const EmbeddedAsset& file : table.files) {
    const std::optional<std::string> source = read_bytes(kFixture + std::string(file.path));
    ASSERT_TRUE(source.has_value()) << file.path;
    EXPECT_EQ(file.plain_size, source->size()) << file.path;
    const shared::Result<std::string> decoded = brotli_decompress(file.stored, file.plain_size);
    ASSERT_TRUE(decoded.ok()) << file.path << ": " << decoded.error().text;
    EXPECT_EQ(decoded.value(), *source) << file.path;
    stored += file.stored.size();
    plain += file.plain_size;
  }
  EXPECT_EQ(table.stored_total(), stored);
  EXPECT_EQ(table.plain_total(), plain);
}

// find is an exact key match: no leading slash added, case kept, no trailing slash removed, no
// ".htm" guess. Those fallbacks belong to resolve_asset, not find.
TEST(ConfigAssetTable, FindsEveryPathAndNothingElse) {
  const EmbeddedAssetTable& table = fixture_asset_table();
  for (const EmbeddedAsset& file : table.files)
    EXPECT_EQ(table.find(file.path), &file);
  for (std::string_view other : {"", "/", "index.html", "/INDEX.HTML", "/index.htm",
                                 "/locales/fr.json", "/extra.html", "/index.html/"}) {
    EXPECT_EQ(table.find(other), nullptr) << other;
  }
}

// The global hashes come in the fixed order app.js, then i18n.js. 53 is the length of a quoted
// sha256 policy source: a quote, "sha256-", 44 base64 characters and a quote.
TEST(ConfigAssetTable, ScriptHashesEqualOpensslOfThePlainFiles) {
  const EmbeddedAssetTable& table = fixture_asset_table();
  ASSERT_EQ(table.global_script_hashes.size(), 2u);
  EXPECT_EQ(table.global_script_hashes[0], openssl_hash_source(kFixture + "/app.js"));
  EXPECT_EQ(table.global_script_hashes[1], openssl_hash_source(kFixture + "/i18n.js"));
  EXPECT_EQ(table.global_script_hashes[0].size(), 53u);
}

// index.html holds exactly one hashed inline script, and every other file has none.
TEST(ConfigAssetTable, HtmlInlineScriptsAreHashedButNotCommentsOrDataBlocks) {
  const EmbeddedAsset* index = fixture_asset_table().find("/index.html");
  ASSERT_NE(index, nullptr);
  ASSERT_EQ(index->inline_script_hashes.size(), 1u);
  EXPECT_EQ(index->inline_script_hashes[0],
            openssl_hash_source_of_text("window.fixtureInline = 1;"));
  for (const EmbeddedAsset& file : fixture_asset_table().files) {
    if (file.path != "/index.html") {
      EXPECT_TRUE(file.inline_script_hashes.empty()) << file.path;
    }
  }
}

// With no /index.html, "/" has nothing to fall back to and resolves to nullptr. Serving an unknown
// path fails with an error that names /index.html.
TEST(ConfigAssetTable, MissingPageFilesAreLeftOut) {
  // A folder with only some of the page's files still makes a table, without them.
  const EmbeddedAssetTable& table = partial_asset_table();
  EXPECT_EQ(keys_of(table), (std::set<std::string>{"/i18n.js", "/locales/en.json"}));
  ASSERT_EQ(table.global_script_hashes.size(), 1u);  // i18n.js only
  EXPECT_EQ(resolve_asset(table, "/"), nullptr);
  EXPECT_NE(resolve_asset(table, "/i18n.js"), nullptr);
  const shared::Result<AssetResponse> served = serve_asset(table, {}, "/nowhere");
  ASSERT_FALSE(served.ok());
  EXPECT_NE(served.error().text.find("/index.html"), std::string::npos);
}

// Reading the cases: the request is percent-decoded once, then one leading and one trailing "/"
// are removed before lookup. Anything not found falls back to /index.html. For example, "//app.js"
// keeps one extra slash and misses. "/app.js%00" decodes to a trailing NUL byte and misses.
// "/%zzapp.js" keeps its bad escape and misses. "/locales" has no folder index, so all three fall
// back to the main page.
TEST(ConfigAssetLookup, RequestsResolveAsThePageExpects) {
  struct Case {
    std::string_view request;
    std::string_view served;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index.html/", "/index.html"},
      {"/unknown", "/index.html"},
      {"/unknown/", "/index.html"},
      {"/deep/unknown/path", "/index.html"},
      {"/locales", "/index.html"},
      {"/locales/en.json", "/locales/en.json"},
      {"/locales/en.json/", "/locales/en.json"},
      {"locales/en.json", "/locales/en.json"},
      {"/locales%2Fen.json", "/locales/en.json"},
      {"/%6Cocales/en%2ejson", "/locales/en.json"},
      {"/locales/README.md", "/locales/README.md"},
      {"/app.js", "/app.js"},
      {"//app.js", "/index.html"},   // only one leading "/" is removed
      {"/app.js//", "/index.html"},  // only one trailing "/" is removed
      {"/%zzapp.js", "/index.html"},
      {"/%", "/index.html"},
      {"/app.js%00", "/index.html"},
      {"/extra.html", "/index.html"},  // not a page file
  };
  for (const Case& c : cases) {
    const EmbeddedAsset* file = resolve_asset(fixture_asset_table(), c.request);
    ASSERT_NE(file, nullptr) << c.request;
    EXPECT_EQ(file->path, c.served) << c.request;
  }
}

// resolve_asset_key tries the key as given, then with ".html", then with "/index.html", and only
// then "/index.html". For example, "/docs%2F" decodes to "/docs/", loses its trailing slash and
// lands on "/docs/index.html". When even the main page is absent, the result is nullopt.
TEST(ConfigAssetLookup, FallsBackToHtmlThenFolderIndexThenMainPage) {
  const std::set<std::string, std::less<>> keys = {"/index.html", "/about.html", "/docs/index.html",
                                                   "/docs.txt"};
  auto exists = [&](std::string_view key) { return keys.count(key) != 0; };
  struct Case {
    std::string_view request;
    std::string_view key;
  };
  const Case cases[] = {
      {"/about", "/about.html"},           {"/about/", "/about.html"},
      {"/docs", "/docs/index.html"},       {"/docs/", "/docs/index.html"},
      {"/docs/index", "/docs/index.html"}, {"/docs.txt", "/docs.txt"},
      {"/docs%2F", "/docs/index.html"},    {"/nothing", "/index.html"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolve_asset_key(c.request, exists), c.key) << c.request;
  auto nothing = [](std::string_view) { return false; };
  EXPECT_EQ(resolve_asset_key("/", nothing), std::nullopt);
}

// Hex digits are read in either case. Truncated or non-hex escapes are kept as literal text, as in
// "%g1" and "%4".
TEST(ConfigAssetLookup, PercentDecoding) {
  EXPECT_EQ(percent_decode("a%20b"), "a b");
  EXPECT_EQ(percent_decode("%41%62%2f"), "Ab/");
  EXPECT_EQ(percent_decode("%e2%9c%93"), "\xe2\x9c\x93");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%g1%%41"), "%g1%A");
  // A single pass turns "%25" into "%", and the "41" after it is left alone.
  EXPECT_EQ(percent_decode("%2541"), "%41");  // decoded once only
}

// The body is the exact plain bytes of the source file, and only the HTML page carries a policy.
// The content type follows the final extension only, so "/x.html.bak" and an extension-less path
// both get application/octet-stream.
TEST(ConfigAssetServe, AnswersTheDecompressedFileWithItsType) {
  struct Case {
    std::string_view request;
    std::string_view file;
    std::string_view type;
  };
  const Case cases[] = {
      {"/", "/index.html", "text/html; charset=utf-8"},
      {"/app.js", "/app.js", "text/javascript; charset=utf-8"},
      {"/styles.css", "/styles.css", "text/css; charset=utf-8"},
      {"/locales/de.json", "/locales/de.json", "application/json; charset=utf-8"},
      {"/locales/README.md", "/locales/README.md", "text/markdown; charset=utf-8"},
  };
  const PageSecurityPolicy policy = built_in_config().security;
  for (const Case& c : cases) {
    const shared::Result<AssetResponse> served =
        serve_asset(fixture_asset_table(), policy, c.request);
    ASSERT_TRUE(served.ok()) << c.request;
    EXPECT_EQ(served.value().path, c.file);
    EXPECT_EQ(served.value().content_type, c.type);
    EXPECT_EQ(served.value().body, read_bytes(kFixture + std::string(c.file)).value());
    EXPECT_EQ(served.value().content_security_policy.empty(), c.file != "/index.html");
  }
  EXPECT_EQ(content_type_for("/x.png"), "image/png");
  EXPECT_EQ(content_type_for("/x.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/x"), "application/octet-stream");
  EXPECT_EQ(content_type_for("/x.html.bak"), "application/octet-stream");
}

// The HTML policy puts the global script hashes, then the page's inline hash, into script-src
// after 'self', matching content_security_policy_text with those additions.
TEST(ConfigAssetServe, HtmlCarriesThePolicyWithTheScriptHashes) {
  const EmbeddedAssetTable& table = fixture_asset_table();
  const PageSecurityPolicy& policy = built_in_config().security;
  const std::string app = openssl_hash_source(kFixture + "/app.js");
  const std::string i18n = openssl_hash_source(kFixture + "/i18n.js");
  const std::string inline_script = openssl_hash_source_of_text("window.fixtureInline = 1;");

  const shared::Result<AssetResponse> plain = serve_asset(table, policy, "/index");
  ASSERT_TRUE(plain.ok());
  const std::vector<std::string_view> scripts = {app, i18n, inline_script};
  EXPECT_EQ(plain.value().content_security_policy,
            content_security_policy_text(policy, PolicyAdditions{scripts, {}}));
  EXPECT_NE(
      plain.value().content_security_policy.find("; script-src 'self' " + app + " " + i18n + " " +
                                                 inline_script + "; style-src 'self'; "),
      std::string::npos)
      << plain.value().content_security_policy;

  // Given a nonce, it is appended after the hashes in script-src and also added to style-src,
  // while connect-src stays 'none'.
  const shared::Result<AssetResponse> with_nonce =
      serve_asset(table, policy, "/", "'nonce-c2hlbGw='");
  ASSERT_TRUE(with_nonce.ok());
  const std::string& csp = with_nonce.value().content_security_policy;
  EXPECT_NE(csp.find(inline_script + " 'nonce-c2hlbGw='; style-src 'self' 'nonce-c2hlbGw='; "),
            std::string::npos)
      << csp;
  EXPECT_NE(csp.find("; connect-src 'none'; "), std::string::npos);
}

// The expected size must match exactly, so one byte fewer or one byte more both fail. A stream cut
// in half fails, arbitrary bytes fail, and empty input fails even when zero bytes are expected.
TEST(ConfigBrotli, RefusesDamagedOrMisSizedStreams) {
  const EmbeddedAsset* file = fixture_asset_table().find("/index.html");
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(brotli_decompress(file->stored, file->plain_size - 1).ok());
  EXPECT_FALSE(brotli_decompress(file->stored, file->plain_size + 1).ok());
  std::vector<std::uint8_t> damaged(file->stored.begin(), file->stored.end());
  damaged.resize(damaged.size() / 2);
  EXPECT_FALSE(brotli_decompress(damaged, file->plain_size).ok());
  const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(brotli_decompress(garbage, 10).ok());
  EXPECT_FALSE(brotli_decompress({}, 0).ok());
}

}  // namespace
}  // namespace brenvo::config
