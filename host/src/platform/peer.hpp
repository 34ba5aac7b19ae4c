#pragma once
#include <sys/types.h>

#include <optional>

namespace brenvo::platform {

// The user id of the process on the other end of a connected local socket.
std::optional<uid_t> peer_uid(int fd);

// True when the process on the other end of the connected local socket `fd` runs as `uid`;
// false when it runs as another user or when that cannot be confirmed.
bool peer_runs_as(int fd, uid_t uid);

}  // namespace brenvo::platform
