/*
 * Connects to Unix-domain stream sockets without blocking, checks the peer's user, and writes
 * whatever the socket accepts at once.
 */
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
  // An embedded NUL would silently cut the path short, and an empty path names no file, so both
  // fail as EINVAL.
  if (path.empty() || path.find('\0') != std::string::npos) {
    return shared::fail(os_error_text(EINVAL));
  }
  // sun_path must keep room for a terminating NUL: with Linux's 108-byte sun_path, a 108-byte path
  // is refused.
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
  return peer_runs_as(fd, ::geteuid());
}

std::size_t send_now(int fd, std::string_view bytes, int& error) {
  std::size_t sent = 0;
  error = 0;
  // send may take only part of the bytes, so it loops; it stops on EAGAIN or any other error,
  // leaving the rest to the caller.
  while (sent < bytes.size()) {
    const ssize_t n =
        ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      error = n < 0 ? errno : 0;
      break;
    }
  }
  return sent;
}

}  // namespace brenvo::platform
