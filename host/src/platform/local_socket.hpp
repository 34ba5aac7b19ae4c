#pragma once
// Client side of a local (Unix-domain) stream socket.
#include <cstddef>
#include <string>
#include <string_view>

#include "shared/error.hpp"

namespace brenvo::platform {

// A socket connected to `path`, non-blocking and closed on exec; the caller owns the
// descriptor. Never waits: a missing file, a refusal or a full backlog fails at once
// with the system's text.
shared::Result<int> connect_local_socket(const std::string& path);

// Closes a descriptor that no one else owns.
void close_descriptor(int fd);

// True when the process on the other end of the connected socket runs under this
// process's effective user id; false when it cannot be confirmed.
bool peer_is_same_user(int fd);

// Sends what a connected socket takes at once, without waiting and without SIGPIPE. Gives
// the bytes sent; `error` is the errno that stopped it, 0 when all went or when the socket
// took nothing more without an error.
std::size_t send_now(int fd, std::string_view bytes, int& error);

}  // namespace brenvo::platform
