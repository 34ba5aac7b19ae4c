/*
 * Works out how to start an installer. installer_command reads up to the first 256 bytes of the
 * file. read_interpreter_line parses a "#!" line from them. A parsed line turns the start into:
 * the interpreter, its optional argument, the installer's path, then the caller's arguments.
 */
#include "updater/installer_command.hpp"

#include <fstream>

namespace brenvo::updater {
namespace {

// What the system reads of a script's first line, "#!" included.
constexpr std::size_t kLineBytes = 256;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::optional<InterpreterLine> read_interpreter_line(std::string_view head) {
  if (!head.starts_with("#!")) return std::nullopt;
  // A file shorter than what the system reads may end without a line break.
  std::size_t end = head.find('\n');
  // For example, a 9-byte file "#!/bin/sh" with no break gets end 9. A head of 256 bytes or more
  // with no break keeps npos and is refused on the next line.
  if (end == std::string_view::npos && head.size() < kLineBytes) end = head.size();
  // end is where the line break is, so accepting at most 255 keeps "#!", the line and the break
  // within the 256 bytes that are read.
  if (end >= kLineBytes) return std::nullopt;  // npos included
  std::string_view line = head.substr(2, end - 2);
  while (!line.empty() && is_blank(line.front()))
    line.remove_prefix(1);
  while (!line.empty() && is_blank(line.back()))
    line.remove_suffix(1);
  for (const char c : line) {
    // Tabs pass this check and may stay inside the argument, as Linux allows.
    if (static_cast<unsigned char>(c) < 0x20 && !is_blank(c)) return std::nullopt;
    if (c == 0x7f) return std::nullopt;
  }
  std::size_t blank = 0;
  while (blank < line.size() && !is_blank(line[blank]))
    ++blank;
  InterpreterLine result;
  result.interpreter = std::string(line.substr(0, blank));
  // Also refuses an empty interpreter, such as a line of "#!" followed only by blanks.
  if (!result.interpreter.starts_with('/')) return std::nullopt;
  std::string_view rest = line.substr(blank);
  while (!rest.empty() && is_blank(rest.front()))
    rest.remove_prefix(1);
  if (!rest.empty()) result.word = std::string(rest);
  return result;
}

shared::Result<StartCommand> installer_command(const std::string& installer,
                                               const std::vector<std::string>& arguments) {
  std::ifstream file(installer, std::ios::binary);
  if (!file) return shared::fail("cannot read " + installer);
  char buffer[kLineBytes];
  file.read(buffer, sizeof buffer);
  const auto filled = static_cast<std::size_t>(file.gcount());
  const auto line = read_interpreter_line(std::string_view(buffer, filled));
  // A file that is not a script, or whose line is refused, is started directly. gcount gives the
  // bytes read even when the file is shorter than the buffer.
  if (!line) return StartCommand{installer, arguments};
  StartCommand command{line->interpreter, {}};
  if (line->word) command.arguments.push_back(*line->word);
  command.arguments.push_back(installer);
  // For example, "#!/usr/bin/env bash" with arguments {"--x"} gives program /usr/bin/env and
  // arguments {"bash", installer, "--x"}.
  command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
  return command;
}

}  // namespace brenvo::updater
