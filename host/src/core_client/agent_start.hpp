#pragma once
// Making sure the local agent answers, starting it from the program's own folder when it
// does not.
#include <chrono>

#include <asio/awaitable.hpp>

#include "shared/error.hpp"

namespace brenvo::core_client {

struct AgentStartOptions {
  int attempts = 50;  // probes after a start
  int wait_ms = 200;  // before each of those probes
  // Each probe's own bound. An agent that answers `status` at all does so at once; one that
  // accepts and never answers must not hold the start lock for the client's full bound on
  // every one of the 51 probes.
  std::chrono::steady_clock::duration probe_timeout = std::chrono::seconds(2);
};

// Probes the agent with `status`; on any failure starts "quor-core" from the folder of
// the running program and probes again up to `attempts` times, or until the agent has left
// the reason it stopped for (platform/agent_reason.hpp), which the error then names. Only one run
// at a time: a second caller waits for the first to end, then makes its own run.
asio::awaitable<shared::Result<void>> ensure_agent_running(AgentStartOptions options = {});

}  // namespace brenvo::core_client
