/*
 * Builds the script the page runs first and reads what it posts back. The script checks the
 * arguments before writing them as JSON, so each invoke posts either JSON text or an object with a
 * refusal reason. read_bridge_message turns that text into a command with arguments, or into an
 * error that names the command.
 */
#include "bridge_message.hpp"

#include "commands/bridge_texts.hpp"

namespace brenvo::main {

// Right after freeze_script runs, the script copies postMessage, JSON.stringify, Object.keys and
// Set into constants, so later changes the page makes to these globals do not reach invoke.
std::string bridge_start_script(std::string_view freeze_script) {
  std::string script = "(function () {\n\"use strict\";\n";
  script += freeze_script;
  script += ";\nconst handler = window.webkit.messageHandlers.";
  script += kBridgeHandlerName;
  script += ";\nconst maxDepth = ";
  // The message wraps the arguments in one more level.
  script += std::to_string(shared::kMaxJsonDepth - 1);
  script += R"JS(;
const post = handler.postMessage.bind(handler);
const stringify = JSON.stringify;
const keysOf = Object.keys;
const SeenSet = Set;
// Why the arguments cannot travel as JSON, or null. The engine would drop a message with a
// function or a symbol, or one nested too deep, and the call would never settle.
const unsendable = function unsendable(value, depth, open) {
  switch (typeof value) {
    case "function": return "they hold a function";
    case "symbol": return "they hold a symbol";
    case "bigint": return "they hold a BigInt";
    case "object": break;
    default: return null;
  }
  if (value === null) return null;
  if (open.has(value)) return "they hold a cycle";
  if (depth >= maxDepth) return "they are nested deeper than " + maxDepth + " levels";
  open.add(value);
  const keys = keysOf(value);
  for (let i = 0; i < keys.length; i++) {
    const why = unsendable(value[keys[i]], depth + 1, open);
    if (why !== null) return why;
  }
  open.delete(value);
  return null;
};
const invoke = function invoke(command, args) {
  let name = "";
  let why = null;
  let text;
  try {
    name = String(command);
    const sent = args === undefined ? {} : args;
    why = unsendable(sent, 0, new SeenSet());
    if (why === null) text = stringify({ command: name, args: sent });
  } catch (e) {
    why = "they cannot be written as JSON";
  }
  // Every call gets its answer from the program, a refusal included.
  if (why !== null || typeof text !== "string") {
    return post({ command: name, refused: why === null ? "they cannot be written as JSON" : why });
  }
  return post(text);
};
Object.defineProperty(globalThis, "brenvoHost", {
  value: Object.freeze({ invoke: invoke }),
  enumerable: true,
  writable: false,
  configurable: false,
});
})();
)JS";
  return script;
}

shared::Result<BridgeMessage> read_bridge_message(std::string_view json) {
  auto parsed = shared::parse_json(json);
  // Text that is not JSON returns the parser's own error unchanged.
  if (!parsed) return parsed.error();
  shared::Json& message = parsed.value();
  if (!message.is_object()) {
    // A message that is valid JSON but not an object, for example [1], is refused as an unknown
    // command shown by its compact JSON.
    return shared::fail(commands::unknown_command_text(shared::to_compact_json(message)));
  }
  auto command = message.find("command");
  if (command == message.end() || !command->is_string()) {
    // A missing command is shown as an empty name; a non-text command such as 5 is shown as its
    // JSON, "5".
    const std::string shown =
        command == message.end() ? std::string() : shared::to_compact_json(*command);
    return shared::fail(commands::unknown_command_text(shown));
  }
  auto refused = message.find("refused");
  // The refusal is checked before args, so it wins even if args are present; a refused value that
  // is not a text is ignored and the message is read as a normal call.
  if (refused != message.end() && refused->is_string()) {
    return shared::fail(commands::unsendable_arguments_text(command->get<std::string>(),
                                                            refused->get<std::string>()));
  }
  BridgeMessage read;
  read.command = command->get<std::string>();
  auto args = message.find("args");
  // Only a missing args becomes {}; any other value is moved out as it is, so "args": 3 gives args
  // 3.
  read.args = args == message.end() ? shared::Json::object() : std::move(*args);
  return read;
}

}  // namespace brenvo::main
