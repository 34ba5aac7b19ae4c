#pragma once
// An advisory lock on a file that the system drops when the holding process dies, so a
// lock left behind by a killed process never blocks the next one.
#include <optional>
#include <string>

#include "platform/unique_fd.hpp"
#include "shared/error.hpp"

namespace brenvo::platform {

class FileLock {
 public:
  // Takes an exclusive lock on `path` without waiting; the file is created with mode 0600
  // when missing. nullopt when another process holds it; an ErrorText when the file cannot
  // be opened or locked for any other reason, is a link, or belongs to another user.
  static shared::Result<std::optional<FileLock>> try_lock(const std::string& path);

  // Moved, never copied; the lock is dropped when its holder goes (and every program that
  // inherited the descriptor).

  int descriptor() const { return fd_.get(); }

  // True while the file at `path` (not followed when it is a link) is the one this lock is
  // held on: false once it was removed, or replaced by another file that another process
  // may lock.
  bool is_at(const std::string& path) const;

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  UniqueFd fd_;
};

}  // namespace brenvo::platform
