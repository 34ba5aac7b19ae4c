#pragma once
// The commands that wait for the agent or the desktop: each call runs as one detached
// task on the shared runtime and answers through its responder.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "commands/command_call.hpp"

namespace brenvo::commands {

void start_core(CommandCall call);
void start_ensure_core(CommandCall call);
void start_open_link(CommandCall call,
                     std::function<shared::Result<void>(const std::string&)> open_uri);

// The 22 agent methods that `core` passes on, compared whole and byte for byte.
bool agent_method_allowed(std::string_view method);
// The same methods, listed: a test holds them against the agent's own method table.
std::span<const std::string_view> agent_method_allow_list();

}  // namespace brenvo::commands
