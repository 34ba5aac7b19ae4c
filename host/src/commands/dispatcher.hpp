#pragma once
#include "commands/command_call.hpp"
#include "commands/host_services.hpp"

namespace brenvo::commands {

// The ten host commands. True: the call is answered exactly once, at once (the five
// immediate commands, on the calling thread) or later by its task. False: the name is
// none of the ten; the call is dropped unanswered and the bridge refuses it.
bool handle_invoke(CommandCall call, HostServices& services);

}  // namespace brenvo::commands
