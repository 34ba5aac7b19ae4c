#pragma once
// The program's one asynchronous runtime: a shared thread pool, made on first use, that
// runs every task started with spawn_detached; run_blocking lends the waiting thread
// instead (see there). Only the light coroutine header is included here; the pool itself and
// the rest of Asio stay in the implementation.
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>

namespace asio {
class thread_pool;
}  // namespace asio

namespace brenvo::runtime {

// The shared pool. Made by the first caller; never destroyed, so a task still in flight
// when the program ends cannot hold up its exit.
asio::thread_pool& pool();

// An executor of the shared pool, for sockets, timers and channels.
asio::any_io_executor executor();

// True on one of the pool's own threads.
bool on_pool_thread();

// Starts a task on the pool; nothing waits for it. This is the one way to run a task.
// A task that ends with an exception is reported on the standard error stream.
void spawn_detached(asio::awaitable<void> task);

namespace detail {

template <class T>
asio::awaitable<void> keep_result(asio::awaitable<T> task, std::optional<T>& result) {
  result.emplace(co_await std::move(task));
}

// Runs the task on an event loop of the calling thread's own until it and everything it
// started there have ended, then rethrows its exception if it ended with one. Aborts when
// called on a pool thread, where waiting could starve the pool, or inside such a task.
void run_here(asio::awaitable<void> task);

}  // namespace detail

// Runs a task and waits for its result (or rethrows its exception). For tests and
// command-line tools only: never call it from a pool thread, a task or the main loop.
//
// The task runs on the calling thread, which would only sit waiting otherwise: its sockets
// and timers are served there, without the hand-overs to the pool and back that cost about
// as much as a request to the local agent. What it starts with spawn_detached still runs on
// the pool, and what it awaits from the pool resumes it here.
template <class T>
T run_blocking(asio::awaitable<T> task) {
  if constexpr (std::is_void_v<T>) {
    detail::run_here(std::move(task));
  } else {
    std::optional<T> result;
    detail::run_here(detail::keep_result(std::move(task), result));
    return std::move(*result);
  }
}

}  // namespace brenvo::runtime
