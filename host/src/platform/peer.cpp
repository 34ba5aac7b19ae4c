/*
 * Reads the connected peer's credentials with SO_PEERCRED.
 */
#include "platform/peer.hpp"

#include <sys/socket.h>

namespace brenvo::platform {

std::optional<uid_t> peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // A failed or short read leaves the uid unknown, so the caller gets nullopt.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
    return std::nullopt;
  }
  return cred.uid;
}

bool peer_runs_as(int fd, uid_t uid) {
  const auto peer = peer_uid(fd);
  return peer.has_value() && *peer == uid;
}

}  // namespace brenvo::platform
