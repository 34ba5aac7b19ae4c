#pragma once
// The hash behind the page-file index. The build tool searches a seed under which every page
// path lands in its own slot; the program hashes a requested path the same way, so both must
// use this one function.
#include <cstdint>
#include <string_view>

namespace brenvo::config {

constexpr std::uint32_t asset_path_hash(std::string_view path, std::uint32_t seed) {
  // FNV-1a over the bytes, started from the seed, then a final avalanche so that the low bits
  // (the slot) depend on every byte.
  std::uint32_t h = 2166136261u ^ seed;
  for (char c : path) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

}  // namespace brenvo::config
