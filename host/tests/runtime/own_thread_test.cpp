// Work on a thread of its own: the thread has ended, its per-thread state torn down, when the
// awaiting task resumes, whether it waits on a loop of its own or on the runtime's pool.
#include "runtime/own_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "runtime/runtime.hpp"

namespace brenvo::runtime {
namespace {

using shared::Result;

// Per-thread state that is torn down only as its thread ends, like a TLS library's. Its
// teardown is made slow so that a thread still ending is caught at it.
struct ThreadEndWitness {
  std::atomic<bool>* ended = nullptr;
  ~ThreadEndWitness() {
    if (ended == nullptr) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ended->store(true);
  }
};
thread_local ThreadEndWitness witness;

std::function<Result<int>()> work_that_leaves_thread_state(std::atomic<bool>& ended) {
  return [&ended] {
    witness.ended = &ended;
    return Result<int>(7);
  };
}

TEST(OwnThread, TheThreadHasEndedWhenABlockingCallerGetsTheResult) {
  for (int round = 0; round < 5; ++round) {
    std::atomic<bool> ended{false};
    auto result =
        run_blocking(run_on_own_thread<Result<int>>(work_that_leaves_thread_state(ended)));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), 7);
    EXPECT_TRUE(ended.load()) << "round " << round << ": the work's thread outlived the call";
  }
}

TEST(OwnThread, TheThreadHasEndedWhenATaskOnThePoolResumes) {
  for (int round = 0; round < 5; ++round) {
    std::atomic<bool> ended{false};
    std::promise<bool> seen;
    auto answer = seen.get_future();
    spawn_detached([](std::atomic<bool>& e, std::promise<bool>& s) -> asio::awaitable<void> {
      auto result = co_await run_on_own_thread<Result<int>>(work_that_leaves_thread_state(e));
      s.set_value(result.ok() && e.load());
    }(ended, seen));
    EXPECT_TRUE(answer.get()) << "round " << round << ": the work's thread outlived the call";
  }
}

}  // namespace
}  // namespace brenvo::runtime
