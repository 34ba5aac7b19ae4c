#pragma once
#include <sys/types.h>

#include <optional>

namespace brenvo::platform {

// The user id of the process on the other end of a connected local socket.
std::optional<uid_t> peer_uid(int fd);

}  // namespace brenvo::platform
