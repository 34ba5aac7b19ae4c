#pragma once
// A lock that makes the agent the one agent of a folder, checked again while the agent
// serves: a user may clear the folder under it, and another agent may then lock the file
// that takes its place.
#include <functional>
#include <mutex>
#include <string>

#include "platform/file_lock.hpp"
#include "shared/error.hpp"

namespace brenvo::agent {

enum class LockStanding {
  kHeld,           // the file at the path is still the one locked
  kTakenAgain,     // it had gone or been replaced; the file there now is locked instead
  kHeldByAnother,  // another process holds the file that is there now
};

class HeldLock {
 public:
  // `ready_folder` makes the lock's folder ready again (mode, owner) before a new lock
  // file is made in it; its refusal is the check's error.
  HeldLock(std::string path, platform::FileLock lock,
           std::function<shared::Result<void>()> ready_folder);
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  const std::string& path() const { return path_; }

  // Compares the lock with the file at the path and, when they differ, takes the file that
  // is there (making the folder and the file when they are gone) unless another process
  // holds it. An error when the folder or the file cannot be made or locked.
  shared::Result<LockStanding> check();

  // True while the file at the path is the one locked; safe on any thread.
  bool held_at_path() const;

 private:
  mutable std::mutex mu_;
  std::string path_;
  platform::FileLock lock_;
  std::function<shared::Result<void>()> ready_folder_;
};

}  // namespace brenvo::agent
