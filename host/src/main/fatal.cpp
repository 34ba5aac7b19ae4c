/*
 * Adds a fixed prefix to the cause, reports it, and ends the process with a failure status.
 */
#include "fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "report.hpp"

namespace brenvo::main {

void fatal(std::string_view cause) {
  std::string text = "error while running Brenvo Compute: ";
  text += cause;
  report(text);
  std::_Exit(EXIT_FAILURE);
}

}  // namespace brenvo::main
