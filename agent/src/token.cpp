#include "token.hpp"

#include <sodium.h>

#include "platform/atomic_file.hpp"
#include "platform/file_ops.hpp"
#include "shared/agent_socket.hpp"
#include "shared/text.hpp"

namespace brenvo::agent {
namespace {

std::string fresh_token() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  sodium_memzero(bytes, sizeof bytes);
  return std::string(hex, sizeof bytes * 2);
}

}  // namespace

bool is_token_text(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

shared::Result<std::string> load_or_create_token(const std::string& path) {
  // Anything but a token file of the agent's own (a FIFO, a link, a huge file, another
  // user's) is replaced, never waited for or read without end.
  mode_t mode = 0;
  if (auto text = platform::read_own_file(path, shared::kMaxTokenFileBytes, &mode)) {
    const std::string_view trimmed = shared::trim_white_space(text.value());
    // Readable by others: that token may have leaked, so it is not kept.
    if (is_token_text(trimmed) && (mode & 077) == 0) return std::string(trimmed);
  }
  const std::string token = fresh_token();
  if (auto w = platform::write_file_atomically(path, token, 0600); !w) return w.error();
  return token;
}

shared::Result<void> keep_token_file(const std::string& path, const std::string& token) {
  auto text = platform::read_own_file(path, shared::kMaxTokenFileBytes);
  if (text && shared::trim_white_space(text.value()) == token) return {};
  return platform::write_file_atomically(path, token, 0600);
}

bool token_matches(std::string_view expected, std::string_view given) {
  // The length is no secret (always 64 digits); for texts of that length the comparison
  // takes the same time wherever they differ.
  if (expected.empty() || expected.size() != given.size()) return false;
  return sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

}  // namespace brenvo::agent
