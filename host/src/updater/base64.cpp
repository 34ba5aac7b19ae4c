/*
 * Decodes and encodes standard-alphabet Base64 through libsodium. Both directions size the output
 * buffer before the call and then shrink it to the length that libsodium reports.
 */
#include "updater/base64.hpp"

#include <sodium.h>

namespace brenvo::updater {

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.empty()) return std::string{};
  // Sized for the worst case: 8 characters give 8/4*3+3 = 9 bytes of room, and the +3 leaves room
  // when the length is not a multiple of four.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  // Without an end pointer libsodium refuses anything but the whole text as canonical Base64.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::string encode_base64(std::string_view bytes) {
  const std::size_t size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // sodium_base64_encoded_len counts the NUL that sodium_bin2base64 writes, so one byte is
  // dropped. For example, 3 input bytes give a size of 5 and a 4-character result.
  out.resize(size - 1);  // the terminating zero
  return out;
}

}  // namespace brenvo::updater
