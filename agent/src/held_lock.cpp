#include "held_lock.hpp"

#include <utility>

namespace brenvo::agent {

HeldLock::HeldLock(std::string path, platform::FileLock lock,
                   std::function<shared::Result<void>()> ready_folder)
    : path_(std::move(path)), lock_(std::move(lock)), ready_folder_(std::move(ready_folder)) {}

shared::Result<LockStanding> HeldLock::check() {
  std::lock_guard guard(mu_);
  if (lock_.is_at(path_)) return LockStanding::kHeld;
  if (auto ready = ready_folder_(); !ready) return ready.error();
  // The file there is locked by whoever opens it first: of two agents that find the folder
  // cleared, one gets the lock and the other learns that it lost it.
  auto taken = platform::FileLock::try_lock(path_);
  if (!taken) return taken.error();
  if (!taken.value()) return LockStanding::kHeldByAnother;
  lock_ = std::move(*taken.value());
  return LockStanding::kTakenAgain;
}

bool HeldLock::held_at_path() const {
  std::lock_guard guard(mu_);
  return lock_.is_at(path_);
}

}  // namespace brenvo::agent
