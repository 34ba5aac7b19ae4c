#include "core_client/request_deadline.hpp"

#include <sys/socket.h>

#include <mutex>
#include <optional>

#include <asio/steady_timer.hpp>

#include "runtime/runtime.hpp"

namespace brenvo::core_client {

// The deadlines in order, and one timer set for the earliest of them. The timer is only
// moved when a deadline comes before the one it is set for; one that fires early (its
// request ended) sets itself for the next deadline, or rests when there is none. With the
// usual equal time bounds, a steady stream of requests moves the timer once per bound.
class DeadlineWatch {
 public:
  static DeadlineWatch& shared() {
    // Leaked on purpose, like the pool whose timer it holds.
    static DeadlineWatch* const watch = new DeadlineWatch();
    return *watch;
  }

  void add(RequestDeadline& d, RequestDeadline::Clock::time_point deadline) {
    std::lock_guard lock(mu_);
    d.where_ = by_deadline_.emplace(deadline, &d);
    d.watched_ = true;
    if (!set_for_ || deadline < *set_for_) set_timer(deadline);
  }

  void remove(RequestDeadline& d) {
    std::lock_guard lock(mu_);
    if (d.watched_) by_deadline_.erase(d.where_);
    d.watched_ = false;
  }

  bool expired(const RequestDeadline& d) {
    std::lock_guard lock(mu_);
    return d.expired_;
  }

 private:
  DeadlineWatch() : timer_(runtime::executor()) {}

  // Called with the lock held.
  void set_timer(RequestDeadline::Clock::time_point when) {
    set_for_ = when;
    timer_.expires_at(when);
    timer_.async_wait([this](const asio::error_code& ec) {
      if (!ec) fire();  // a cancelled wait was replaced by a newer one
    });
  }

  void fire() {
    std::lock_guard lock(mu_);
    set_for_.reset();
    const auto now = RequestDeadline::Clock::now();
    while (!by_deadline_.empty() && by_deadline_.begin()->first <= now) {
      RequestDeadline* d = by_deadline_.begin()->second;
      by_deadline_.erase(by_deadline_.begin());
      d->watched_ = false;
      d->expired_ = true;
      // Under the lock, so the request cannot close the descriptor meanwhile.
      ::shutdown(d->fd_, SHUT_RDWR);
    }
    if (!by_deadline_.empty()) set_timer(by_deadline_.begin()->first);
  }

  std::mutex mu_;
  std::multimap<RequestDeadline::Clock::time_point, RequestDeadline*> by_deadline_;
  std::optional<RequestDeadline::Clock::time_point> set_for_;
  asio::steady_timer timer_;
};

RequestDeadline::RequestDeadline(int fd, Clock::time_point deadline) : fd_(fd) {
  DeadlineWatch::shared().add(*this, deadline);
}

RequestDeadline::~RequestDeadline() {
  DeadlineWatch::shared().remove(*this);
}

bool RequestDeadline::expired() const {
  return DeadlineWatch::shared().expired(*this);
}

}  // namespace brenvo::core_client
