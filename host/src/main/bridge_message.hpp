#pragma once
// The page's side of the command bridge: the document-start script that publishes
// `brenvoHost.invoke(command, args)`, and the reading of the message each call sends.
#include <string>
#include <string_view>

#include "shared/error.hpp"
#include "shared/json.hpp"

namespace brenvo::main {

// The script-message handler that carries every call.
inline constexpr const char* kBridgeHandlerName = "brenvoHost";

// Runs before any script of the page: first `freeze_script`, then the frozen global
// `brenvoHost` with its one method, bound to the handler as the page found it at start.
std::string bridge_start_script(std::string_view freeze_script);

struct BridgeMessage {
  std::string command;
  shared::Json args;
};

// The message as JSON text, {"command": "...", "args": {...}}. A missing argument object is
// an empty one; a command that is not a text is refused as an unknown command. The page's
// script sends {"command": "...", "refused": "why"} for arguments it could not write as
// JSON: the call is refused, naming the command and the reason.
shared::Result<BridgeMessage> read_bridge_message(std::string_view json);

}  // namespace brenvo::main
