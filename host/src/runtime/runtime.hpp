#pragma once
// The program's one asynchronous runtime: a shared thread pool, made on first use, that
// runs every task. Only the light coroutine header is included here; the pool itself and
// the rest of Asio stay in the implementation.
#include <exception>
#include <future>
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
asio::awaitable<void> deliver(asio::awaitable<T> task, std::promise<T> done) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      done.set_value();
    } else {
      done.set_value(co_await std::move(task));
    }
  } catch (...) {
    done.set_exception(std::current_exception());
  }
}

// Aborts when called on a pool thread, where waiting could starve the pool.
void require_outside_pool();

}  // namespace detail

// Runs a task on the pool and waits for its result (or rethrows its exception). For
// tests and command-line tools only: never call it from a pool thread or the main loop.
template <class T>
T run_blocking(asio::awaitable<T> task) {
  detail::require_outside_pool();
  std::promise<T> done;
  std::future<T> result = done.get_future();
  // The task owns the promise, so nothing it touches lives on this stack.
  spawn_detached(detail::deliver(std::move(task), std::move(done)));
  return result.get();
}

}  // namespace brenvo::runtime
