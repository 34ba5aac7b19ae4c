#include "commands/bridge_texts.hpp"

namespace brenvo::commands {

std::string unknown_command_text(std::string_view command) {
  return "Unknown command: " + std::string(command);
}

std::string missing_argument_text(std::string_view command, std::string_view key) {
  return "The command " + std::string(command) + " needs the argument " + std::string(key);
}

std::string invalid_argument_text(std::string_view command, std::string_view key,
                                  std::string_view reader_text) {
  return "The argument " + std::string(key) + " of the command " + std::string(command) +
         " is not valid: " + std::string(reader_text);
}

}  // namespace brenvo::commands
