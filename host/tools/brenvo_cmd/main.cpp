// brenvo-cmd SUB-COMMAND ARGS...: runs one host-side call. On success the JSON answer goes
// to standard output, compact on one line, exit code 0; on failure the error text exactly as
// made, one line feed and nothing else goes to standard error, exit code 1. A command line
// that names no known sub-command or has the wrong number of arguments exits with 2.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "shared/json.hpp"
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
      write_line(stderr, outcome.error().text);
      return 1;
    }
    return write_line(stdout, shared::to_compact_json(outcome.value())) ? 0 : 1;
  }
  return usage();
}

}  // namespace
}  // namespace brenvo::tools

int main(int argc, char** argv) {
  return brenvo::tools::run(argc, argv);
}
