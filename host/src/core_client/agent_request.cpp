#include "core_client/agent_request.hpp"

#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <string_view>
#include <tuple>
#include <utility>

#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "core_client/agent_protocol.hpp"
#include "core_client/request_deadline.hpp"
#include "i18n/messages.hpp"
#include "platform/atomic_file.hpp"
#include "platform/local_socket.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "shared/agent_socket.hpp"
#include "shared/text.hpp"

namespace brenvo::core_client {
namespace {

using asio::local::stream_protocol;
using shared::Result;
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::size_t kReadBufferBytes = 8192;

std::atomic<std::uint64_t> next_request_id{1};

shared::ErrorText not_running() {
  return shared::fail(i18n::t("error.agentNotRunning"));
}

shared::ErrorText io_error(const asio::error_code& ec) {
  if (ec.category() == asio::system_category()) {
    return shared::fail(platform::os_error_text(ec.value()));
  }
  return shared::fail(ec.message());
}

// The agent's end is gone before it took the request: it closed the connection.
bool closed_by_agent(const asio::error_code& ec) {
  return ec == asio::error::broken_pipe || ec == asio::error::connection_reset;
}

// Writes the request and reads the answer line. `deadline` has shut the socket down once
// it expired, so every way out checks it first.
asio::awaitable<Result<Json>> exchange(stream_protocol::socket& socket, std::uint64_t id,
                                       const std::string& request, std::size_t max_answer_bytes,
                                       const RequestDeadline& deadline) {
  const auto timed_out = [] { return shared::fail(platform::os_error_text(ETIMEDOUT)); };
  int send_error = 0;
  const std::size_t sent = platform::send_now(socket.native_handle(), request, send_error);
  asio::error_code write_error;
  if (sent < request.size()) {
    if (send_error == EAGAIN || send_error == EWOULDBLOCK) {
      // A full socket buffer: wait for room like any other write.
      std::tie(write_error, std::ignore) = co_await asio::async_write(
          socket, asio::buffer(request.data() + sent, request.size() - sent), kNoThrow);
    } else if (send_error != 0) {
      write_error = asio::error_code(send_error, asio::system_category());
    } else {
      if (deadline.expired()) co_return timed_out();
      co_return shared::fail("write zero");
    }
  }
  if (write_error) {
    if (deadline.expired()) co_return timed_out();
    // An agent that answers at once (busy) closes without reading: its answer is still to
    // be read, and without one the agent closed the connection.
    if (!closed_by_agent(write_error)) co_return io_error(write_error);
  }

  AnswerLine answer(max_answer_bytes);
  std::array<char, kReadBufferBytes> buffer{};
  for (;;) {
    auto [read_error, n] = co_await socket.async_read_some(asio::buffer(buffer), kNoThrow);
    if (deadline.expired()) co_return timed_out();
    if (n > 0) {
      const auto status = answer.append(std::string_view(buffer.data(), n));
      if (status == AnswerLine::Status::kComplete) break;
      if (status == AnswerLine::Status::kTooLong) {
        co_return shared::fail(platform::os_error_text(EMSGSIZE));
      }
    }
    // An agent that closes with the request still unread resets the connection instead of
    // ending the stream; either way it closed, after what it had written.
    if (read_error == asio::error::eof || read_error == asio::error::connection_reset) {
      if (answer.empty()) co_return shared::fail(i18n::t("error.agentClosed"));
      break;  // a line cut short by the end of the stream counts as it is
    }
    if (read_error) {
      if (write_error && answer.empty()) co_return shared::fail(i18n::t("error.agentClosed"));
      co_return io_error(read_error);
    }
  }
  co_return read_agent_answer(answer.line(), id);
}

// now + `timeout`, without running past the clock's end.
RequestDeadline::Clock::time_point deadline_after(RequestDeadline::Clock::duration timeout) {
  const auto now = RequestDeadline::Clock::now();
  if (timeout > RequestDeadline::Clock::time_point::max() - now) {
    return RequestDeadline::Clock::time_point::max();
  }
  return now + timeout;
}

}  // namespace

asio::awaitable<Result<Json>> send_agent_request(std::string method, Json params) {
  return send_agent_request(std::move(method), std::move(params), RequestLimits{});
}

asio::awaitable<Result<Json>> send_agent_request(std::string method, Json params,
                                                 RequestLimits limits) {
  // A fallback folder in the shared temporary folder made by another user is not used.
  if (auto own = platform::check_agent_folders(); !own) co_return own.error();
  // Folder, token and socket are worked out anew for every request, so a token that the
  // agent replaces is used from the next request on.
  const std::string token_path =
      platform::join_path(platform::agent_data_folder(), shared::kTokenFileName);
  // Never a wait or a read without end: a FIFO, a link or a huge file is no token.
  auto content = platform::read_own_file(token_path, shared::kMaxTokenFileBytes);
  if (!content || !shared::is_valid_utf8(content.value())) co_return not_running();
  const std::string_view token = shared::trim_white_space(content.value());

  // Only a request that got this far takes an id.
  const std::uint64_t id = next_request_id.fetch_add(1, std::memory_order_relaxed);
  const std::string request = agent_request_line(id, method, params, token);
  // The agent would drop a longer line unanswered: refuse it here, before anything is sent.
  if (request.size() - 1 > shared::kMaxAgentRequestLine) {
    co_return shared::fail(platform::os_error_text(EMSGSIZE));
  }

  auto fd = platform::connect_local_socket(platform::agent_socket_path());
  if (!fd) co_return not_running();
  const auto executor = co_await asio::this_coro::executor;
  stream_protocol::socket socket(executor);
  asio::error_code assign_error;
  socket.assign(stream_protocol(), fd.value(), assign_error);
  if (assign_error) {
    platform::close_descriptor(fd.value());
    co_return not_running();
  }
  // The token goes only to a server of this same user.
  if (!platform::peer_is_same_user(socket.native_handle())) co_return not_running();

  // Destroyed before the socket, which closes the connection on every way out.
  const RequestDeadline deadline(socket.native_handle(), deadline_after(limits.timeout));
  co_return co_await exchange(socket, id, request, limits.max_answer_bytes, deadline);
}

std::uint64_t next_request_id_value() {
  return next_request_id.load(std::memory_order_relaxed);
}

}  // namespace brenvo::core_client
