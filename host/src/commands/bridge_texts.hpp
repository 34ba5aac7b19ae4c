#pragma once
// The command bridge's own refusals. They are the window shell's English texts, not
// catalogue messages: the page shows them like any other failure text.
#include <string>
#include <string_view>

namespace brenvo::commands {

std::string unknown_command_text(std::string_view command);
std::string missing_argument_text(std::string_view command, std::string_view key);
std::string invalid_argument_text(std::string_view command, std::string_view key,
                                  std::string_view reader_text);

}  // namespace brenvo::commands
