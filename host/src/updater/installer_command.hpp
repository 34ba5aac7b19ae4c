#pragma once
// How an installer is started. A script is started through the interpreter that its "#!" line
// names, as the system itself would start it, so that an installer in a temporary folder
// mounted noexec still runs: only the interpreter must lie on a file system that allows
// programs. Any other file is started itself.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error.hpp"

namespace brenvo::updater {

struct InterpreterLine {
  std::string interpreter;          // an absolute path
  std::optional<std::string> word;  // the line's one optional argument
};

// The "#!" line at the start of `head` (a file's first bytes), read as Linux reads it: blanks
// after "#!", the interpreter up to the next blank, the rest of the line trimmed of blanks as one
// argument. nullopt when `head` is no script, or names an interpreter by a relative path or with
// control characters, or its line is longer than the system reads (256 bytes with "#!" and the
// line break).
std::optional<InterpreterLine> read_interpreter_line(std::string_view head);

struct StartCommand {
  std::string program;
  std::vector<std::string> arguments;  // after the program's own name
};

// The command that starts `installer` with `arguments`: its interpreter with the interpreter's
// argument, the installer's path and `arguments` when it is a script, else the installer itself.
// Fails only when the installer cannot be read.
shared::Result<StartCommand> installer_command(const std::string& installer,
                                               const std::vector<std::string>& arguments);

}  // namespace brenvo::updater
