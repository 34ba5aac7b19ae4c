#pragma once
// An advisory lock on a file that the system drops when the holding process dies, so a
// lock left behind by a killed process never blocks the next one.
#include <optional>
#include <string>

#include "shared/error.hpp"

namespace brenvo::platform {

class FileLock {
 public:
  // Takes an exclusive lock on `path` without waiting; the file is created with mode 0600
  // when missing. nullopt when another process holds it; an ErrorText when the file cannot
  // be opened or locked for any other reason, is a link, or belongs to another user.
  static shared::Result<std::optional<FileLock>> try_lock(const std::string& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace brenvo::platform
