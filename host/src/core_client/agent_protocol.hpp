#pragma once
// The agent's line protocol without any I/O: the request line, the answer line as it
// arrives in pieces, and what an answer line means.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/error.hpp"
#include "shared/json.hpp"

namespace brenvo::core_client {

using shared::Json;

// {"id":…,"method":…,"params":…,"token":…} compact, keys in byte order, then a line feed.
std::string agent_request_line(std::uint64_t id, std::string_view method, const Json& params,
                               std::string_view token);

// Collects the answer up to its first line feed; bytes after it are never kept.
class AnswerLine {
 public:
  enum class Status { kNeedMore, kComplete, kTooLong };

  // `max_bytes` bounds the line without its line feed.
  explicit AnswerLine(std::size_t max_bytes) : max_bytes_(max_bytes) {}

  // Adds bytes as they were read. Once kComplete or kTooLong, nothing more is taken.
  Status append(std::string_view bytes);

  bool empty() const { return bytes_.empty(); }

  // The line: without its line feed and then one carriage return when it ended with a
  // line feed; whole when the stream ended first.
  std::string_view line() const;

 private:
  std::size_t max_bytes_;
  std::string bytes_;
  bool complete_ = false;
};

// The outcome of request `id` from one answer line: the decoder's text for bad UTF-8, the
// JSON reader's text for anything but one JSON value, error.agentOtherAnswer for an answer
// whose `id` is another, the `result` when `ok` is true, the agent's own `error` text, else
// error.agentError. An answer without an `id` counts: the agent gives none when it could not
// read the request (or did not, being busy).
shared::Result<Json> read_agent_answer(std::string_view line, std::uint64_t id);

}  // namespace brenvo::core_client
