/*
 * Answers one page request from the built-in page files. resolve_asset picks the stored file,
 * brotli_decompress rebuilds its plain bytes on every call, and content_type_for chooses the
 * header from the stored file's path. For an HTML file it also builds the Content-Security-Policy
 * text. That text adds the table's global script hashes, the file's own inline-script hashes and
 * the shell's nonce to the configured policy.
 */
#include "config/asset_serve.hpp"

#include <vector>

#include "config/asset_lookup.hpp"
#include "config/brotli_decode.hpp"
#include "config/content_security_policy.hpp"

namespace brenvo::config {

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

// Checks the suffixes in table order and returns the first match, so "/a.min.js" gets the ".js"
// type. The comparison is case-sensitive, so "/LOGO.PNG" falls through to
// "application/octet-stream".
std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view content_type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".md", "text/markdown; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const Type& type : kTypes) {
    if (ends_with(path, type.extension)) return type.content_type;
  }
  return "application/octet-stream";
}

shared::Result<AssetResponse> serve_asset(const EmbeddedAssetTable& table,
                                          const PageSecurityPolicy& policy,
                                          std::string_view request_path,
                                          std::string_view shell_nonce) {
  const EmbeddedAsset* file = resolve_asset(table, request_path);
  // A null lookup is reported as a missing /index.html, and the text names the requested path.
  if (file == nullptr) {
    return shared::fail("the page files hold no /index.html to answer " +
                        std::string(request_path));
  }
  shared::Result<std::string> plain = brotli_decompress(file->stored, file->plain_size);
  if (!plain) return shared::fail(std::string(file->path) + ": " + plain.error().text);

  AssetResponse response;
  response.path = std::string(file->path);
  // The type comes from the path of the file that answered, not from the request path.
  response.content_type = std::string(content_type_for(file->path));
  response.body = std::move(plain).value();
  if (ends_with(file->path, ".html")) {
    // The script sources are ordered global hashes, then the file's inline hashes, then the nonce.
    // The vectors only hold views into the table and into shell_nonce, and PolicyAdditions spans
    // these locals. They stay alive until content_security_policy_text has built its string.
    std::vector<std::string_view> script_sources(table.global_script_hashes.begin(),
                                                 table.global_script_hashes.end());
    script_sources.insert(script_sources.end(), file->inline_script_hashes.begin(),
                          file->inline_script_hashes.end());
    std::vector<std::string_view> style_sources;
    // An empty nonce adds nothing. A nonce that is given goes to both script-src and style-src.
    if (!shell_nonce.empty()) {
      script_sources.push_back(shell_nonce);
      style_sources.push_back(shell_nonce);
    }
    response.content_security_policy =
        content_security_policy_text(policy, PolicyAdditions{script_sources, style_sources});
  }
  return response;
}

}  // namespace brenvo::config
