#pragma once
// The reason an agent that could not start leaves for the program that started it, whose
// standard streams it does not share. It is one line of plain text in a file of this user
// beside the agent's socket ("<socket name>.reason" in the runtime folder), or in the
// temporary folder when the runtime folder cannot be used, at most kMaxAgentReasonBytes
// long. Links, other users' files and anything but a regular file are never read.
#include <optional>
#include <string>
#include <string_view>

namespace brenvo::platform {

// Leaves `reason` for the program, control characters escaped and cut to fit, unless it is
// there already; what cannot be written is lost.
void leave_agent_reason(std::string_view reason);

// Removes the reason an earlier start left; the program calls it before it starts the agent.
void clear_agent_reason();

// The reason left since the last clear_agent_reason, as plain text with control characters
// escaped; nullopt when there is none.
std::optional<std::string> read_agent_reason();

}  // namespace brenvo::platform
