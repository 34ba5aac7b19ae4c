#pragma once
// The page files built into the program: each stored Brotli-compressed, found by its path
// ("/index.html") through a perfect-hash index fixed at build time. The tables themselves are
// generated (see tools/embed); this header only describes them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace brenvo::config {

struct EmbeddedAsset {
  std::string_view path;                 // begins with "/"
  std::span<const std::uint8_t> stored;  // Brotli stream
  std::size_t plain_size = 0;
  // HTML files only: the CSP hash sources of the file's own inline scripts.
  std::span<const std::string_view> inline_script_hashes;
};

struct EmbeddedAssetTable {
  std::span<const EmbeddedAsset> files;
  // Perfect-hash index: slot = asset_path_hash(path, seed) & (slots.size() - 1) holds the file's
  // index plus one, or 0 for an empty slot. Its size is a power of two (or zero when empty).
  std::span<const std::uint16_t> slots;
  std::uint32_t seed = 0;
  // "'sha256-…'" of the plain "/app.js", then of "/i18n.js" (those present at build time). They
  // apply to every HTML file.
  std::span<const std::string_view> global_script_hashes;

  // The file stored under exactly this path, or nullptr. Constant time.
  const EmbeddedAsset* find(std::string_view path) const;

  std::size_t stored_total() const;
  std::size_t plain_total() const;
};

// The page folder of this build, generated from ui/.
const EmbeddedAssetTable& page_asset_table();

}  // namespace brenvo::config
