#pragma once
// Naming and framing of the agent's per-user local socket, shared by the program and the agent.
#include <cstddef>
#include <string>
#include <string_view>

#include "shared/json.hpp"

namespace brenvo::shared {

inline constexpr std::string_view kAgentSocketPrefix = "brenvo-core-";
inline constexpr std::string_view kTokenFileName = "control.token";
// The longest token file that is read: a token is 64 digits, white space around it aside.
inline constexpr std::size_t kMaxTokenFileBytes = 4096;
// The longest request line the agent reads, in bytes without the line feed.
inline constexpr std::size_t kMaxAgentRequestLine = std::size_t{1024} * 1024;

// The first 6 bytes of SHA-256 of the user name's bytes, as 12 lower-case hex digits.
std::string agent_socket_digits(std::string_view user_name);

// "brenvo-core-" followed by the digits.
std::string agent_socket_file_name(std::string_view user_name);

// The file beside the socket in which an agent that cannot start leaves its reason for the
// program: the socket's name followed by ".reason".
std::string agent_reason_file_name(std::string_view user_name);
// The longest reason that is left there or read back, in bytes.
inline constexpr std::size_t kMaxAgentReasonBytes = 2048;

// One JSON line: the value written compactly, keys in byte order, then a line feed.
std::string encode_json_line(const Json& value);

}  // namespace brenvo::shared
