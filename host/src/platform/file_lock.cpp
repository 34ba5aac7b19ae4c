#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_ops.hpp"
#include "platform/os_error.hpp"

namespace brenvo::platform {

shared::Result<std::optional<FileLock>> FileLock::try_lock(const std::string& path) {
  // Close-on-exec: a child must not inherit the lock and keep it alive after we die.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    // Another user's file is often what stands in the way (not ours to open, or refused
    // in a sticky folder): say so rather than give the bare error.
    const int err = errno;
    struct stat there {};
    if (::lstat(path.c_str(), &there) == 0 && there.st_uid != ::geteuid()) {
      return shared::fail(foreign_owner_text(path, there.st_uid));
    }
    return shared::fail(os_error_text(err));
  }
  // In a shared folder the file may have been made by another user, who could then hold
  // or fake the lock.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return shared::fail(os_error_text(err));
  }
  if (st.st_uid != ::geteuid()) {
    ::close(fd);
    return shared::fail(foreign_owner_text(path, st.st_uid));
  }
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::optional<FileLock>(FileLock(fd));
    const int err = errno;
    if (err == EINTR) continue;
    ::close(fd);
    if (err == EWOULDBLOCK) return std::optional<FileLock>();
    return shared::fail(os_error_text(err));
  }
}

bool FileLock::is_at(const std::string& path) const {
  struct stat held {};
  struct stat there {};
  return ::fstat(fd_.get(), &held) == 0 && ::lstat(path.c_str(), &there) == 0 &&
         held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

}  // namespace brenvo::platform
