#include "embed/perfect_hash.hpp"

#include "config/asset_path_hash.hpp"

namespace brenvo::tools {

shared::Result<PerfectHash> build_perfect_hash(const std::vector<std::string>& keys) {
  PerfectHash hash;
  if (keys.empty()) return hash;
  if (keys.size() >= 0xffff) return shared::fail("too many page files for the index");
  // Start at twice the key count, rounded up to a power of two; widen the table when no seed
  // works within a bounded search. Seeds start at 1 so that a build is reproducible.
  std::size_t size = 1;
  while (size < keys.size() * 2)
    size *= 2;
  for (; size <= (std::size_t{1} << 16); size *= 2) {
    for (std::uint32_t seed = 1; seed <= 200000; ++seed) {
      std::vector<std::uint16_t> slots(size, 0);
      bool ok = true;
      for (std::size_t i = 0; i < keys.size() && ok; ++i) {
        const std::size_t slot = config::asset_path_hash(keys[i], seed) & (size - 1);
        if (slots[slot] != 0) ok = false;
        slots[slot] = static_cast<std::uint16_t>(i + 1);
      }
      if (ok) {
        hash.seed = seed;
        hash.slots = std::move(slots);
        return hash;
      }
    }
  }
  return shared::fail("no perfect hash found for the page paths");
}

}  // namespace brenvo::tools
