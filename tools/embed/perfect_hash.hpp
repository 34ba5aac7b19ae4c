#pragma once
// The build-time search for a perfect-hash index over the page paths.
#include <cstdint>
#include <string>
#include <vector>

#include "shared/error.hpp"

namespace brenvo::tools {

struct PerfectHash {
  std::uint32_t seed = 0;
  std::vector<std::uint16_t> slots;  // file index + 1, or 0; a power of two long
};

// A seed and a slot table in which every key has a slot of its own. Empty for no keys.
shared::Result<PerfectHash> build_perfect_hash(const std::vector<std::string>& keys);

}  // namespace brenvo::tools
