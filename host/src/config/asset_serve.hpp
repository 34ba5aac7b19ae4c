#pragma once
// Serving one page request from the built-in page files: the lookup, a fresh decompression
// and the headers that go with the answer.
#include <string>
#include <string_view>

#include "config/built_in_config.hpp"
#include "config/embedded_asset_table.hpp"
#include "shared/error.hpp"

namespace brenvo::config {

struct AssetResponse {
  std::string path;          // the table key that answered, "/index.html"
  std::string content_type;  // a full Content-Type header value
  std::string body;          // the plain file
  // The Content-Security-Policy header value for an HTML answer; empty for any other file.
  std::string content_security_policy;
};

// By the file name's extension; "application/octet-stream" when it is not one of ours.
std::string_view content_type_for(std::string_view path);

// `request_path` is the path of the request's URI (no query, no fragment). `shell_nonce` is
// a whole CSP source such as "'nonce-…'" for the scripts and styles the shell injects, or
// empty. An HTML answer carries the policy with the table's global script hashes and the
// file's own inline-script hashes added to "script-src".
shared::Result<AssetResponse> serve_asset(const EmbeddedAssetTable& table,
                                          const PageSecurityPolicy& policy,
                                          std::string_view request_path,
                                          std::string_view shell_nonce = {});

}  // namespace brenvo::config
