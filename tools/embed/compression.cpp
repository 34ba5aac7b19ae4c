/*
 * Produces two things: Brotli-compressed bytes and a CSP hash source. The compressed output goes
 * into a buffer sized by the encoder's worst-case bound and is then trimmed to the real size. The
 * hash source is the SHA-256 digest in padded standard Base64, wrapped as 'sha256-…'.
 */
#include "embed/compression.hpp"

#include <brotli/encode.h>
#include <sodium.h>

namespace brenvo::tools {

shared::Result<std::vector<std::uint8_t>> brotli_compress(std::string_view data, bool text) {
  // The encoder's bound for this input size plus 16 spare bytes, so a single one-shot call has
  // room for the whole output.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
  std::size_t size = out.size();
  const BROTLI_BOOL ok = BrotliEncoderCompress(
      BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
      data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size, out.data());
  if (!ok) return shared::fail("Brotli compression failed");
  // BrotliEncoderCompress has replaced `size` with the number of bytes it wrote; the rest of the
  // buffer is dropped.
  out.resize(size);
  return out;
}

std::string csp_sha256_source(std::string_view data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // The encoded-length macro counts the terminating NUL. A 32-byte digest gives 44 Base64
  // characters, so the result is 8 + 44 + 1 = 53 characters.
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64) + "'";
}

}  // namespace brenvo::tools
