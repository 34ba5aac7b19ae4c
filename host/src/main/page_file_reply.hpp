#pragma once
// The answer to one request of the page on app://localhost/: the built-in page file with its
// content type and, for HTML, the page's content security policy.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/built_in_config.hpp"
#include "config/embedded_asset_table.hpp"

namespace brenvo::main {

struct PageFileReply {
  int status = 200;
  std::string reason;  // "OK", "Not Found", …
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

PageFileReply page_file_reply(const config::EmbeddedAssetTable& table,
                              const config::PageSecurityPolicy& policy, std::string_view uri);

}  // namespace brenvo::main
