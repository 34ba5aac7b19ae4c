#pragma once
// Time bounds of the requests in flight, all kept by one timer of the shared runtime: a
// request costs an insertion and a removal under a lock, not a timer of its own armed,
// raced and cancelled on every exchange.
#include <chrono>
#include <map>

namespace brenvo::core_client {

// Watches one connected socket from construction to destruction. Once its deadline has
// passed the socket is shut down both ways, which ends any read or write waiting on it,
// and expired() becomes true. Destroy it before the socket is closed: the descriptor is
// then never touched after its number could belong to something else.
class RequestDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  RequestDeadline(int fd, Clock::time_point deadline);
  ~RequestDeadline();
  RequestDeadline(const RequestDeadline&) = delete;
  RequestDeadline& operator=(const RequestDeadline&) = delete;

  // True once the socket was shut down for lack of time. Check it before reading anything
  // into an error or an end of stream.
  bool expired() const;

 private:
  friend class DeadlineWatch;
  int fd_;
  bool expired_ = false;  // guarded by the watch's lock
  bool watched_ = false;  // guarded by the watch's lock
  std::multimap<Clock::time_point, RequestDeadline*>::iterator where_;
};

}  // namespace brenvo::core_client
