#pragma once
// One request line in, one answer line out: the framing and checks around AgentCore that
// need no socket (line text to answer text).
#include <cstdint>
#include <string>
#include <string_view>

#include "agent_core.hpp"

namespace brenvo::agent {

inline constexpr std::size_t kMaxRequestLine = 1024 * 1024;  // bytes, without the line feed

struct Answer {
  std::string line;      // the answer with its line feed
  bool changes = false;  // the method may have changed the state
};

// The answer to one request line (the line feed already removed). Needs no socket and
// never fails: any bytes give an answer line.
Answer answer_line(AgentCore& core, std::string_view token, std::string_view line,
                   std::int64_t now);

// An error answer for a line that could not be read at all.
std::string error_line(std::string_view text);

// Methods that only read; a failed save does not fail their answer.
bool is_read_only(std::string_view method);

}  // namespace brenvo::agent
