#pragma once
// Decompression of one stored page file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "shared/error.hpp"

namespace brenvo::config {

// The whole Brotli stream decoded; it must give exactly `plain_size` bytes.
shared::Result<std::string> brotli_decompress(std::span<const std::uint8_t> stored,
                                              std::size_t plain_size);

}  // namespace brenvo::config
