#include "shared/agent_socket.hpp"

#include <array>

#include <sodium.h>

namespace brenvo::shared {

std::string agent_socket_digits(std::string_view user_name) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(user_name.data()),
                     user_name.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(12);
  for (std::size_t i = 0; i < 6; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

std::string agent_socket_file_name(std::string_view user_name) {
  return std::string(kAgentSocketPrefix) + agent_socket_digits(user_name);
}

std::string encode_json_line(const Json& value) {
  std::string line = to_compact_json(value);
  line.push_back('\n');
  return line;
}

}  // namespace brenvo::shared
