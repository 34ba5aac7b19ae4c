#include "report.hpp"

#include <cstdio>
#include <string>

#include "platform/log_file.hpp"
#include "platform/paths.hpp"

namespace brenvo::main {

void report(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  // A closed or missing standard error, or a log that cannot be written, loses the line
  // there; the other still gets it.
  static_cast<void>(std::fwrite(text.data(), 1, text.size(), stderr));
  static_cast<void>(std::fflush(stderr));
  const std::string log = platform::program_log_path();
  if (!log.empty()) static_cast<void>(platform::append_log_line(log, line));
}

}  // namespace brenvo::main
