#include "commands/bridge_texts.hpp"

#include "shared/json.hpp"

namespace brenvo::commands {
namespace {

// Bytes of a name shown in a refusal; the rest is only counted.
constexpr std::size_t kShownBytes = 64;

// A name from the page as a refusal shows it: its start only, with every character that is
// not printable ASCII escaped as in JSON, so that what is refused reads as it was sent.
std::string shown(std::string_view name) {
  std::string_view head = name.substr(0, kShownBytes);
  // Cut on a character's first byte, not inside it.
  if (head.size() < name.size()) {
    while (!head.empty() && (static_cast<unsigned char>(name[head.size()]) & 0xC0) == 0x80) {
      head.remove_suffix(1);
    }
  }
  const std::string json = shared::to_ascii_json(shared::Json(std::string(head)));
  // The JSON string without its quotes, and a quote inside it as it is.
  std::string text;
  for (std::size_t i = 1; i + 1 < json.size(); ++i) {
    if (json[i] == '\\' && json[i + 1] == '"') continue;
    text += json[i];
    if (json[i] == '\\') text += json[++i];
  }
  if (head.size() < name.size()) {
    text += "... (" + std::to_string(name.size()) + " bytes)";
  }
  return text;
}

}  // namespace

std::string unknown_command_text(std::string_view command) {
  return "Unknown command: " + shown(command);
}

std::string missing_argument_text(std::string_view command, std::string_view key) {
  return "The command " + shown(command) + " needs the argument " + std::string(key);
}

std::string invalid_argument_text(std::string_view command, std::string_view key,
                                  std::string_view reader_text) {
  return "The argument " + std::string(key) + " of the command " + shown(command) +
         " is not valid: " + std::string(reader_text);
}

std::string unsendable_arguments_text(std::string_view command, std::string_view reason) {
  return "The arguments of the command " + shown(command) +
         " cannot be sent: " + std::string(reason);
}

}  // namespace brenvo::commands
