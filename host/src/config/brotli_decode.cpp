#include "config/brotli_decode.hpp"

#include <brotli/decode.h>

namespace brenvo::config {

shared::Result<std::string> brotli_decompress(std::span<const std::uint8_t> stored,
                                              std::size_t plain_size) {
  // One spare byte: a stream that decodes to more than it should then fails instead of
  // fitting exactly by accident, and the buffer is never empty.
  std::string plain(plain_size + 1, '\0');
  std::size_t decoded = plain.size();
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      stored.size(), stored.data(), &decoded, reinterpret_cast<std::uint8_t*>(plain.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    return shared::fail("the stored page file is not a valid Brotli stream");
  }
  if (decoded != plain_size) {
    return shared::fail("the stored page file decodes to " + std::to_string(decoded) +
                        " bytes instead of " + std::to_string(plain_size));
  }
  plain.resize(decoded);
  return plain;
}

}  // namespace brenvo::config
