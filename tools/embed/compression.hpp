#pragma once
// Brotli compression and the CSP hash source of a file, as the build stores them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error.hpp"

namespace brenvo::tools {

// Quality 11 (the best), the default window; `text` picks the encoder's text mode.
shared::Result<std::vector<std::uint8_t>> brotli_compress(std::string_view data, bool text);

// "'sha256-" + standard Base64 of the SHA-256 digest + "'": 53 characters.
std::string csp_sha256_source(std::string_view data);

}  // namespace brenvo::tools
