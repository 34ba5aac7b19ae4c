#pragma once
// A stand-in agent for the benchmarks' baselines: one thread and one event loop, like the
// agent. Each connection gets one request line read and `answer(line)` (the line without
// its line feed) written back, and is then shut down; nothing else is done.
#include <unistd.h>

#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read_until.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace brenvo::bench {

// `Answer` is called as answer(std::string_view) and gives the answer line with its line
// feed, as a string or a reference to one kept elsewhere (then nothing is copied).
template <class Answer>
class EchoServer {
 public:
  EchoServer(const std::string& path, Answer answer) : answer_(std::move(answer)), acceptor_(io_) {
    ::unlink(path.c_str());
    const asio::local::stream_protocol::endpoint endpoint(path);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~EchoServer() {
    io_.stop();
    thread_.join();
  }
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

 private:
  static constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [error, socket] = co_await acceptor_.async_accept(kNoThrow);
      if (error) co_return;
      asio::co_spawn(io_, answer_one(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> answer_one(asio::local::stream_protocol::socket socket) {
    std::string line;
    auto [read_error, n] =
        co_await asio::async_read_until(socket, asio::dynamic_buffer(line), '\n', kNoThrow);
    if (read_error) co_return;
    const auto& reply = answer_(std::string_view(line.data(), n - 1));
    co_await asio::async_write(socket, asio::buffer(reply), kNoThrow);
    asio::error_code ignored;
    socket.shutdown(asio::socket_base::shutdown_both, ignored);
  }

  Answer answer_;
  asio::io_context io_{1};
  asio::local::stream_protocol::acceptor acceptor_;
  std::thread thread_;
};

}  // namespace brenvo::bench
