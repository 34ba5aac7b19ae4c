#pragma once
// The command bridge's own refusals. They are the window shell's English texts, not
// catalogue messages: the page shows them like any other failure text. A command name is
// shown bounded and escaped: it comes from the page and may be anything.
#include <string>
#include <string_view>

namespace brenvo::commands {

std::string unknown_command_text(std::string_view command);
std::string missing_argument_text(std::string_view command, std::string_view key);
std::string invalid_argument_text(std::string_view command, std::string_view key,
                                  std::string_view reader_text);
// The page's bridge could not turn the arguments into a message; `reason` says why.
std::string unsendable_arguments_text(std::string_view command, std::string_view reason);

}  // namespace brenvo::commands
