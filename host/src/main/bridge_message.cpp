#include "bridge_message.hpp"

#include "commands/bridge_texts.hpp"

namespace brenvo::main {

std::string bridge_start_script(std::string_view freeze_script) {
  std::string script = "(function () {\n\"use strict\";\n";
  script += freeze_script;
  script += ";\nconst handler = window.webkit.messageHandlers.";
  script += kBridgeHandlerName;
  script += R"JS(;
const post = handler.postMessage.bind(handler);
const invoke = function invoke(command, args) {
  return post({ command: String(command), args: args === undefined ? {} : args });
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
  if (!parsed) return parsed.error();
  shared::Json& message = parsed.value();
  if (!message.is_object()) {
    return shared::fail(commands::unknown_command_text(shared::to_compact_json(message)));
  }
  auto command = message.find("command");
  if (command == message.end() || !command->is_string()) {
    const std::string shown =
        command == message.end() ? std::string() : shared::to_compact_json(*command);
    return shared::fail(commands::unknown_command_text(shown));
  }
  BridgeMessage read;
  read.command = command->get<std::string>();
  auto args = message.find("args");
  read.args = args == message.end() ? shared::Json::object() : std::move(*args);
  return read;
}

}  // namespace brenvo::main
