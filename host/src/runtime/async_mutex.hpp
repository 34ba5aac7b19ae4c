#pragma once
// A lock that a task can hold across co_await. A strand alone does not protect a section
// that suspends, and a std::mutex would block a pool thread while another task waits.
#include <memory>
#include <utility>

#include <asio/awaitable.hpp>

namespace brenvo::runtime {

class AsyncMutex {
 public:
  // Holds the lock until it is destroyed or unlock() is called.
  class [[nodiscard]] Guard {
   public:
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { unlock(); }

    void unlock();
    bool owns_lock() const { return mutex_ != nullptr; }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
    AsyncMutex* mutex_;
  };

  // The waits run on the shared pool.
  AsyncMutex();
  ~AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Waits without blocking a thread until the lock is free, then takes it. Waiters are
  // served in the order they began to wait.
  asio::awaitable<Guard> lock();

 private:
  void release();

  struct Channel;
  std::unique_ptr<Channel> channel_;
};

}  // namespace brenvo::runtime
