#include "runtime/runtime.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

namespace brenvo::runtime {

asio::thread_pool& pool() {
  // Leaked on purpose: joining the workers at exit would wait for tasks in flight.
  static asio::thread_pool* const shared = [] {
    const unsigned cores = std::thread::hardware_concurrency();
    return new asio::thread_pool(std::max(2U, cores));
  }();
  return *shared;
}

asio::any_io_executor executor() {
  return pool().get_executor();
}

bool on_pool_thread() {
  return pool().get_executor().running_in_this_thread();
}

void spawn_detached(asio::awaitable<void> task) {
  asio::co_spawn(pool(), std::move(task), [](const std::exception_ptr& error) {
    if (!error) return;
    // Tasks report failures as values; an exception here is a fault worth seeing.
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "task failed\n");
    }
  });
}

namespace detail {

void run_here(asio::awaitable<void> task) {
  if (on_pool_thread()) {
    std::fprintf(stderr, "run_blocking called on a pool thread\n");
    std::abort();
  }
  // One loop per thread, kept for the thread's life: making one costs several system
  // calls, as many as a whole request to the agent.
  thread_local asio::io_context here(1);
  if (here.get_executor().running_in_this_thread()) {
    std::fprintf(stderr, "run_blocking called inside a task\n");
    std::abort();
  }
  here.restart();
  std::exception_ptr failure;
  asio::co_spawn(here, std::move(task),
                 [&failure](std::exception_ptr e) { failure = std::move(e); });
  here.run();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace detail

}  // namespace brenvo::runtime
