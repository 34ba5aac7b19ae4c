#pragma once
// Serves the agent's socket: any number of connections at once, one request line and one
// answer line on each, then the connection is closed. All state lives on one thread; the
// state file is written on a second one so that a slow disk never holds up reading.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "agent_core.hpp"
#include "held_lock.hpp"
#include "shared/error.hpp"

namespace brenvo::agent {

// The descriptors that serving needs now and then beyond those it holds: a state write (its
// temporary file and the folder), the token's check and rewrite (the same two), a new socket
// while the old one is still open, the connection that is answered busy, and room to spare.
inline constexpr std::uint64_t kSpareDescriptors = 8;

// The connections served at once when the process may hold `limit` descriptors and holds
// `held` of them: at least one.
std::size_t connection_cap(std::uint64_t limit, std::uint64_t held);

struct ServerOptions {
  std::string socket_path;
  std::string state_path;
  std::string token_path;
  std::chrono::milliseconds line_timeout{10'000};
  std::chrono::milliseconds tick_every{1'000};
  std::chrono::milliseconds checkpoint_every{30'000};
  std::chrono::milliseconds self_check_every{2'000};
  // Connections served at once; beyond it a new one is answered busy at once, so that idle
  // connections cannot use up the descriptors and hold up real clients. Bounded further by
  // `descriptor_limit` (0: unknown): the descriptors the agent holds once it serves, and
  // kSpareDescriptors more for its files and a refused connection, always stay free.
  std::size_t max_connections = SIZE_MAX;
  std::uint64_t descriptor_limit = 0;
  // Runs once the socket is bound, before the state is first written.
  std::function<void()> before_first_save;
  // What makes this agent the one of its data folder and of its socket. The self-check
  // checks both: a lock that another agent holds at two checks in a row has been taken
  // over, and the agent stops. The state file is written only while the data folder's lock
  // is held at its path. Either may be null (no check).
  HeldLock* data_lock = nullptr;
  HeldLock* socket_lock = nullptr;
};

// Binds the socket (replacing a stale file at its path; the caller holds the locks that
// prove no live agent serves it) and serves until SIGTERM, SIGINT, SIGHUP or SIGQUIT, or until
// another agent has taken over its data folder or its socket, reading the time from `clocks`.
// The state is saved before each answer that depends on a change, and at the end; an agent
// whose data folder is another's then keeps it beside that one's state file instead.
shared::Result<void> serve(AgentCore& core, Clocks& clocks, const std::string& token,
                           const ServerOptions& options);

}  // namespace brenvo::agent
