#include "fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace brenvo::main {

void fatal(std::string_view cause) {
  std::string report = "error while running Brenvo Compute: ";
  report += cause;
  report += '\n';
  static_cast<void>(std::fwrite(report.data(), 1, report.size(), stderr));
  std::fflush(stderr);
  std::_Exit(EXIT_FAILURE);
}

}  // namespace brenvo::main
