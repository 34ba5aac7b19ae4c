#include "platform/local_socket.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os_error.hpp"
#include "platform/peer.hpp"

namespace brenvo::platform {

shared::Result<int> connect_local_socket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.find('\0') != std::string::npos) {
    return shared::fail(os_error_text(EINVAL));
  }
  if (path.size() >= sizeof address.sun_path) return shared::fail(os_error_text(ENAMETOOLONG));
  std::memcpy(address.sun_path, path.data(), path.size());

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return shared::fail(os_error_text(errno));
  // Non-blocking, so a listener with a full backlog gives EAGAIN instead of a wait.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int err = errno;
    ::close(fd);
    return shared::fail(os_error_text(err));
  }
  return fd;
}

void close_descriptor(int fd) {
  ::close(fd);
}

bool peer_is_same_user(int fd) {
  const auto uid = peer_uid(fd);
  return uid.has_value() && *uid == ::geteuid();
}

}  // namespace brenvo::platform
