/*
 * Finds page files through the build-time perfect-hash index and sums the stored and plain sizes
 * of all files.
 */
#include "config/embedded_asset_table.hpp"

#include "config/asset_path_hash.hpp"

namespace brenvo::config {

const EmbeddedAsset* EmbeddedAssetTable::find(std::string_view path) const {
  if (slots.empty()) return nullptr;
  // The mask equals a modulo because the slot count is a power of two; with 16 slots, the hash's
  // low 4 bits pick the slot.
  const std::size_t slot = asset_path_hash(path, seed) & (slots.size() - 1);
  const std::uint16_t entry = slots[slot];
  // 0 marks an empty slot. An index past the file list is also treated as absent.
  if (entry == 0 || entry > files.size()) return nullptr;
  const EmbeddedAsset& file = files[entry - 1u];
  // Every path, known or not, hashes to some slot, so only an exact path comparison proves a hit.
  return file.path == path ? &file : nullptr;
}

std::size_t EmbeddedAssetTable::stored_total() const {
  std::size_t total = 0;
  for (const EmbeddedAsset& f : files)
    total += f.stored.size();
  return total;
}

std::size_t EmbeddedAssetTable::plain_total() const {
  std::size_t total = 0;
  for (const EmbeddedAsset& f : files)
    total += f.plain_size;
  return total;
}

}  // namespace brenvo::config
