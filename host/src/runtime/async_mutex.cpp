#include "runtime/async_mutex.hpp"

#include <asio/error_code.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/runtime.hpp"

namespace brenvo::runtime {

// A channel with room for one message is the lock: a send fills the room (lock), and a
// receive empties it, letting the next waiting send through (unlock).
struct AsyncMutex::Channel {
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> slot{executor(), 1};
};

AsyncMutex::AsyncMutex() : channel_(std::make_unique<Channel>()) {}

AsyncMutex::~AsyncMutex() = default;

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  co_await channel_->slot.async_send(asio::error_code{}, true, asio::use_awaitable);
  co_return Guard(this);
}

void AsyncMutex::release() {
  channel_->slot.try_receive([](asio::error_code, bool) {});
}

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    unlock();
    mutex_ = std::exchange(other.mutex_, nullptr);
  }
  return *this;
}

void AsyncMutex::Guard::unlock() {
  if (mutex_ != nullptr) std::exchange(mutex_, nullptr)->release();
}

}  // namespace brenvo::runtime
