#pragma once
// The host's one road to the local agent: one request, one connection, one answer line.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include "shared/error.hpp"
#include "shared/json.hpp"

namespace brenvo::core_client {

using shared::Json;

// Bounds that keep a stuck or runaway agent from holding requests open without end.
struct RequestLimits {
  // For the whole exchange after the connect; past it the request fails with
  // "Connection timed out (os error 110)".
  std::chrono::steady_clock::duration timeout = std::chrono::seconds(60);
  // For the answer line without its line feed; past it the request fails with
  // "Message too long (os error 90)".
  std::size_t max_answer_bytes = std::size_t{16} * 1024 * 1024;
};

// A request whose line would be longer than the agent reads (shared::kMaxAgentRequestLine)
// is not sent: it fails with "Message too long (os error 90)".

// Sends `method` with `params` (null when there are none) to the agent and gives its
// `result`, or the error text. Await it inside a task of the shared runtime: it reads the
// token file with blocking calls on the worker thread, then only suspends on the socket.
asio::awaitable<shared::Result<Json>> send_agent_request(std::string method, Json params);
asio::awaitable<shared::Result<Json>> send_agent_request(std::string method, Json params,
                                                         RequestLimits limits);

// The id that the next request will take (1 at program start). For tests and tools.
std::uint64_t next_request_id_value();

}  // namespace brenvo::core_client
