/*
 * Derives the agent's per-user socket and reason file names from a hash of the user name, and
 * frames a JSON value as one line ending in a line feed.
 */
#include "shared/agent_socket.hpp"

#include "shared/hex.hpp"

namespace brenvo::shared {

std::string agent_socket_digits(std::string_view user_name) {
  // Six digest bytes give 12 hex digits.
  return sha256_hex(user_name, 6);
}

std::string agent_socket_file_name(std::string_view user_name) {
  return std::string(kAgentSocketPrefix) + agent_socket_digits(user_name);
}

std::string agent_reason_file_name(std::string_view user_name) {
  return agent_socket_file_name(user_name) + ".reason";
}

std::string encode_json_line(const Json& value) {
  std::string line = to_compact_json(value);
  line.push_back('\n');
  return line;
}

}  // namespace brenvo::shared
