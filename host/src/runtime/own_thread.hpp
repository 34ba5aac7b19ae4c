#pragma once
// Blocking work on a thread of its own, awaited by a task of the runtime: neither the event
// loop nor the runtime's workers wait on it (the network, for one).
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "shared/error.hpp"

namespace brenvo::runtime {

// A thread that is joined, never left to end on its own: a thread still tearing down its
// per-thread state (the TLS library's, for one) while the program ends can free what the
// ending program frees as well. Started and joined under one lock, so a join that comes
// before the start has finished waits for it.
class JoinedThread {
 public:
  JoinedThread() = default;
  JoinedThread(const JoinedThread&) = delete;
  JoinedThread& operator=(const JoinedThread&) = delete;
  ~JoinedThread() { join(); }

  template <class F>
  void start(F&& body) {
    std::lock_guard lock(mutex_);
    thread_ = std::thread(std::forward<F>(body));
  }
  void join() {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return;
    // Only when the thread itself lets go of the last hold on it, which the use below never
    // does; joining itself would throw.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

 private:
  std::mutex mutex_;
  std::thread thread_;
};

// Runs blocking work on a thread of its own and resumes the awaiting task on its executor
// with the result, once the thread has ended: no thread of the work outlives the await. The
// work guard keeps that executor running until the result is back. The join comes right
// after the thread has handed the result over, so it waits only for the thread's own end.
// Deliberately no coroutine of ours: the work travels as an argument of the initiation.
// T is a Result, so a thread that cannot be started still gives the task an answer.
template <class T>
asio::awaitable<T> run_on_own_thread(std::function<T()> work) {
  return asio::async_initiate<const asio::use_awaitable_t<>, void(T)>(
      [](auto handler, std::function<T()> job) {
        using Handler = decltype(handler);
        struct Pending {
          Handler handler;
          asio::executor_work_guard<asio::associated_executor_t<Handler>> guard;
          std::shared_ptr<JoinedThread> thread;
          void finish(T result) {
            auto target = asio::get_associated_executor(handler, guard.get_executor());
            // Dropped unrun (its executor gone), the completion still joins the thread.
            asio::post(target, [h = std::move(handler), r = std::move(result),
                                t = std::move(thread)]() mutable {
              t->join();
              std::move(h)(std::move(r));
            });
          }
        };
        auto guard = asio::make_work_guard(asio::get_associated_executor(handler));
        auto thread = std::make_shared<JoinedThread>();
        auto pending =
            std::make_shared<Pending>(Pending{std::move(handler), std::move(guard), thread});
        try {
          thread->start([pending, job = std::move(job)]() mutable {
            T result = job();
            job = nullptr;  // the work's own state goes on this thread, before the hand-over
            pending->finish(std::move(result));
          });
        } catch (const std::system_error& e) {
          pending->finish(
              shared::fail(std::string("cannot start a thread for the work: ") + e.what()));
        }
      },
      asio::use_awaitable, std::move(work));
}

}  // namespace brenvo::runtime
