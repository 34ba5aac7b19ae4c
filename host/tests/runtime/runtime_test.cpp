#include "runtime/runtime.hpp"

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/async_mutex.hpp"

namespace brenvo::runtime {
namespace {

asio::awaitable<std::string> echo(std::string text) {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  co_return text;
}

asio::awaitable<bool> ran_on_pool() {
  co_return on_pool_thread();
}

asio::awaitable<int> echo_number(int n) {
  co_return n;
}

asio::awaitable<void> yield_void() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

asio::awaitable<int> throws() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  throw std::runtime_error("boom");
}

asio::awaitable<void> add_later(int n, std::atomic<int>& total, std::latch& finished) {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  total += n;
  finished.count_down();
}

asio::awaitable<std::thread::id> thread_of_task() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  co_return std::this_thread::get_id();
}

TEST(Runtime, RunBlockingRunsTheTaskOnTheCallingThread) {
  EXPECT_EQ(run_blocking(echo("hello")), "hello");
  EXPECT_FALSE(run_blocking(ran_on_pool()));
  EXPECT_EQ(run_blocking(thread_of_task()), std::this_thread::get_id());
  // Every thread has a loop of its own.
  std::thread other([] {
    EXPECT_EQ(run_blocking(echo("there")), "there");
    EXPECT_EQ(run_blocking(thread_of_task()), std::this_thread::get_id());
  });
  other.join();
  run_blocking(yield_void());
}

asio::awaitable<bool> detached_child_on_pool() {
  std::promise<bool> on_pool;
  auto seen = on_pool.get_future();
  spawn_detached([](std::promise<bool>& p) -> asio::awaitable<void> {
    p.set_value(on_pool_thread());
    co_return;
  }(on_pool));
  co_return seen.get();
}

TEST(Runtime, WhatARunBlockingTaskSpawnsRunsOnThePool) {
  EXPECT_TRUE(run_blocking(detached_child_on_pool()));
}

asio::awaitable<int> nested_run_blocking() {
  co_return run_blocking(echo_number(1));
}

TEST(RuntimeDeathTest, RunBlockingRefusesToRunInsideATask) {
  // The pool's threads are not copied into a forked child: start the child afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(run_blocking(nested_run_blocking()), "run_blocking called inside a task");
  EXPECT_DEATH(
      {
        std::promise<int> out;
        spawn_detached([](std::promise<int>& p) -> asio::awaitable<void> {
          p.set_value(run_blocking(echo_number(2)));
          co_return;
        }(out));
        out.get_future().get();
      },
      "run_blocking called on a pool thread");
}

TEST(Runtime, RunBlockingRethrowsTheTasksException) {
  EXPECT_THROW(run_blocking(throws()), std::runtime_error);
  // The pool keeps working afterwards.
  EXPECT_EQ(run_blocking(echo("after")), "after");
}

TEST(Runtime, DetachedTasksAllRun) {
  constexpr int kTasks = 200;
  std::latch done(kTasks);
  std::atomic<int> sum{0};
  for (int i = 1; i <= kTasks; ++i) {
    spawn_detached(add_later(i, sum, done));
  }
  done.wait();
  EXPECT_EQ(sum.load(), kTasks * (kTasks + 1) / 2);
}

// What the lock tests share. Coroutines take it by reference: lambda captures would die
// with the closure while the coroutine still runs.
struct LockState {
  AsyncMutex mutex;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  int counter = 0;         // guarded by the lock only
  std::vector<int> order;  // guarded by the lock only
};

asio::awaitable<void> yield_times(int n) {
  for (int i = 0; i < n; ++i) {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  }
}

asio::awaitable<void> count_inside_lock(LockState& s, std::latch& done) {
  auto guard = co_await s.mutex.lock();
  if (s.inside.fetch_add(1) != 0) s.overlaps.fetch_add(1);
  const int seen = s.counter;
  co_await yield_times(5);
  s.counter = seen + 1;
  s.inside.fetch_sub(1);
  guard.unlock();
  done.count_down();
}

asio::awaitable<int> read_counter(LockState& s) {
  auto guard = co_await s.mutex.lock();
  co_return s.counter;
}

// Many tasks take the same lock and suspend inside it; no two may ever be inside at once.
TEST(RuntimeAsyncMutex, HoldsAcrossSuspensions) {
  constexpr int kTasks = 64;
  LockState s;
  std::latch done(kTasks);
  for (int i = 0; i < kTasks; ++i)
    spawn_detached(count_inside_lock(s, done));
  done.wait();
  EXPECT_EQ(s.overlaps.load(), 0);
  EXPECT_EQ(run_blocking(read_counter(s)), kTasks);
}

asio::awaitable<bool> lock_after_moves(LockState& s) {
  {
    auto first = co_await s.mutex.lock();
    AsyncMutex::Guard moved = std::move(first);
    EXPECT_FALSE(first.owns_lock());  // NOLINT(bugprone-use-after-move): checked on purpose
    EXPECT_TRUE(moved.owns_lock());
  }
  // Released exactly once: a second and a third lock both get through.
  { auto again = co_await s.mutex.lock(); }
  auto third = co_await s.mutex.lock();
  co_return third.owns_lock();
}

TEST(RuntimeAsyncMutex, GuardReleasesOnceWhenMoved) {
  LockState s;
  EXPECT_TRUE(run_blocking(lock_after_moves(s)));
}

asio::awaitable<void> note_two(LockState& s, std::latch& done) {
  auto guard = co_await s.mutex.lock();
  s.order.push_back(2);
  guard.unlock();
  done.count_down();
}

asio::awaitable<std::vector<int>> hold_while_other_waits(LockState& s) {
  auto guard = co_await s.mutex.lock();
  std::latch second_done(1);
  spawn_detached(note_two(s, second_done));
  co_await yield_times(20);
  s.order.push_back(1);
  guard.unlock();
  second_done.wait();  // blocks one pool thread; the pool has at least two
  auto last = co_await s.mutex.lock();
  co_return s.order;
}

TEST(RuntimeAsyncMutex, AWaiterGetsTheLockWhenTheHolderLetsGo) {
  LockState s;
  EXPECT_EQ(run_blocking(hold_while_other_waits(s)), (std::vector<int>{1, 2}));
}

asio::awaitable<void> hold_then_let_go(LockState& s, std::latch& holding) {
  auto guard = co_await s.mutex.lock();
  holding.count_down();
  co_await yield_times(50);
  s.order.push_back(1);
}

asio::awaitable<std::vector<int>> wait_for_the_pools_holder(LockState& s) {
  std::latch holding(1);
  spawn_detached(hold_then_let_go(s, holding));
  holding.wait();  // the lock is the pool task's before this task asks for it
  auto guard = co_await s.mutex.lock();
  s.order.push_back(2);
  co_return s.order;
}

// The waiter runs on the calling thread's loop; the holder lets go on the pool, whose
// wake-up has to reach that loop.
TEST(RuntimeAsyncMutex, ABlockingCallersTaskGetsTheLockFromAPoolTask) {
  for (int round = 0; round < 20; ++round) {
    LockState s;
    EXPECT_EQ(run_blocking(wait_for_the_pools_holder(s)), (std::vector<int>{1, 2}));
  }
}

}  // namespace
}  // namespace brenvo::runtime
