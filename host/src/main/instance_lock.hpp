#pragma once
// The single-instance rule where the session bus cannot carry it (no bus, or the running
// instance has none): the running instance holds a lock in the runtime folder and listens
// on a socket beside it; a later start that finds the lock held wakes it there and ends.
#include <functional>
#include <memory>
#include <optional>

#include "shared/error.hpp"
#include "wake_message.hpp"

namespace brenvo::main {

class InstanceLock {
 public:
  // The lock, or nullopt when another process holds it. An ErrorText when the runtime
  // folder cannot be used (as the agent refuses it) or the lock file cannot be held: then
  // there is no single instance to keep, and the start must not run on.
  static shared::Result<std::optional<InstanceLock>> try_claim();

  // Wakes the process that holds the lock, handing it `request`; gives up after a few
  // seconds. Whether it was reached does not matter to the caller.
  static void wake_holder(const WakeRequest& request);

  // Listens for wakes while the lock is held; `on_wake` runs on the event-loop thread
  // with what the waking start sent. Fails when the socket cannot be made, for instance
  // when something else is in its place.
  shared::Result<void> listen(std::function<void(const WakeRequest&)> on_wake);

  InstanceLock(InstanceLock&&) noexcept;
  InstanceLock& operator=(InstanceLock&&) noexcept;
  ~InstanceLock();

  struct Held;

 private:
  explicit InstanceLock(std::unique_ptr<Held> held);
  std::unique_ptr<Held> held_;
};

}  // namespace brenvo::main
