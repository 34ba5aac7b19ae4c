/*
 * Asks the table about each candidate key, then looks the chosen key up once more to return its
 * entry.
 */
#include "config/asset_lookup.hpp"

namespace brenvo::config {

const EmbeddedAsset* resolve_asset(const EmbeddedAssetTable& table, std::string_view request_path) {
  const std::optional<std::string> key = resolve_asset_key(
      request_path, [&](std::string_view candidate) { return table.find(candidate) != nullptr; });
  return key ? table.find(*key) : nullptr;
}

}  // namespace brenvo::config
