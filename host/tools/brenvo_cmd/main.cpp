// brenvo-cmd SUB-COMMAND ARGS...: runs one host-side call. On success the JSON answer goes
// to standard output, compact on one line, exit code 0; on failure the error text as made,
// one line feed and nothing else goes to standard error, exit code 1. Both come from the
// agent and may hold anything: a control character never reaches the terminal as it is
// (in the error text it is written \xNN, in the JSON as \uXXXX). A command line that names
// no known sub-command or has the wrong number of arguments exits with 2.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "shared/hex.hpp"
#include "shared/json.hpp"
#include "shared/text.hpp"
#include "sub_commands.hpp"

namespace brenvo::tools {
namespace {

// New sub-commands join this table.
constexpr std::array kSubCommands = {
    SubCommand{"agent", "METHOD [PARAMS-JSON]", 1, 2, &run_agent},
    SubCommand{"invoke", "COMMAND [ARGS-JSON]", 1, 2, &run_invoke},
};

int usage() {
  std::fputs("usage:\n", stderr);
  for (const auto& command : kSubCommands) {
    std::fprintf(stderr, "  brenvo-cmd %.*s %.*s\n", static_cast<int>(command.name.size()),
                 command.name.data(), static_cast<int>(command.arguments.size()),
                 command.arguments.data());
  }
  return 2;
}

// Compact JSON with DEL and the C1 controls escaped too (the writer escapes only those
// below U+0020). Raw, they stand only inside strings, where \uXXXX means the same.
std::string terminal_json(const shared::Json& value) {
  const std::string json = shared::to_compact_json(value);
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto b = static_cast<unsigned char>(json[i]);
    const unsigned char next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0;
    if (b == 0x7F) {
      out += "\\u007f";
    } else if (b == 0xC2 && next >= 0x80 && next <= 0x9F) {
      out += "\\u00";
      shared::append_hex(out, next);
      ++i;
    } else {
      out += json[i];
    }
  }
  return out;
}

bool write_line(std::FILE* stream, const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
                       std::fputc('\n', stream) != EOF;
  return std::fflush(stream) == 0 && written;
}

int run(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view name = argv[1];
  for (const auto& command : kSubCommands) {
    if (command.name != name) continue;
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (args.size() < command.min_args || args.size() > command.max_args) return usage();
    const auto outcome = command.run(args);
    if (!outcome) {
      write_line(stderr, shared::printable(outcome.error().text));
      return 1;
    }
    return write_line(stdout, terminal_json(outcome.value())) ? 0 : 1;
  }
  return usage();
}

}  // namespace
}  // namespace brenvo::tools

int main(int argc, char** argv) {
  return brenvo::tools::run(argc, argv);
}
