#pragma once
// Which page file answers a request: percent-decode the path, drop one trailing and then one
// leading "/", and try the path, then it with ".html", then with "/index.html", and at last
// "/index.html" itself, so that every unknown path gets the main page.
#include <optional>
#include <string>
#include <string_view>

#include "config/embedded_asset_table.hpp"
#include "url/percent_encode.hpp"

namespace brenvo::config {

// "%XY" with two hex digits becomes that byte; any other "%" stays as it is.
using url::percent_decode;

// The key the lookup settles on, given which keys exist; nullopt when not even "/index.html"
// does. `exists` is called with keys that begin with "/".
template <class Exists>
std::optional<std::string> resolve_asset_key(std::string_view request_path, Exists&& exists) {
  std::string path = percent_decode(request_path);
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                    "/index.html"};
  for (const std::string& key : candidates) {
    if (exists(std::string_view(key))) return key;
  }
  return std::nullopt;
}

// The file that answers the request, or nullptr when the table has no "/index.html".
const EmbeddedAsset* resolve_asset(const EmbeddedAssetTable& table, std::string_view request_path);

}  // namespace brenvo::config
