#pragma once
// The single-instance rule where the session bus cannot carry it (no bus, or the running
// instance has none): the running instance holds a lock in the runtime folder and listens
// on a socket beside it; a later start that finds the lock held wakes it there and ends.
#include <functional>
#include <memory>
#include <optional>

#include "shared/error.hpp"

namespace brenvo::main {

class InstanceLock {
 public:
  // The lock, or nullopt when another process holds it; an ErrorText when the lock file
  // cannot be used at all.
  static shared::Result<std::optional<InstanceLock>> try_claim();

  // Wakes the process that holds the lock; gives up after a few seconds. Whether it was
  // reached does not matter to the caller.
  static void wake_holder();

  // Listens for wakes while the lock is held; `on_wake` runs on the event-loop thread.
  void listen(std::function<void()> on_wake);

  InstanceLock(InstanceLock&&) noexcept;
  InstanceLock& operator=(InstanceLock&&) noexcept;
  ~InstanceLock();

  struct Held;

 private:
  explicit InstanceLock(std::unique_ptr<Held> held);
  std::unique_ptr<Held> held_;
};

}  // namespace brenvo::main
