/*
 * Functions without state over the command line and one environment value: the background flag,
 * which print request applies, and the two texts those requests print.
 */
#include "launch_flags.hpp"

#include <algorithm>

namespace brenvo::main {

// Unlike print_request, this also checks index 0, the program path.
bool has_background_flag(std::span<const std::string> arguments) {
  return std::any_of(arguments.begin(), arguments.end(),
                     [](const std::string& a) { return a == kBackgroundFlag; });
}

PrintRequest print_request(std::span<const std::string> arguments) {
  // Index 0, the program path, is skipped; the first match wins, so "--version --help" gives
  // version.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == kHelpFlag) return PrintRequest::help;
    if (arguments[i] == kVersionFlag) return PrintRequest::version;
  }
  return PrintRequest::none;
}

std::string usage_text() {
  return "Usage: BrenvoCompute [--background]\n"
         "       BrenvoCompute --help | --version\n"
         "\n"
         "Shows the local agent's work and earnings in a window, with an icon in the system\n"
         "tray, and starts the agent when it does not answer. Only one copy runs per user: a\n"
         "later start shows the running copy's window and ends.\n"
         "\n"
         "  --background  start with the window hidden (the start-at-sign-in entry uses it)\n"
         "  --help        print this help and end\n"
         "  --version     print the version and end\n";
}

// For example, "App" and "2.0" give "App 2.0\n".
std::string version_text(std::string_view product_name, std::string_view version) {
  std::string out(product_name);
  out.push_back(' ');
  out.append(version);
  out.push_back('\n');
  return out;
}

bool automation_requested(const std::optional<std::string>& value) {
  // Only "1" counts: "true", "01", an empty value or an unset variable all give false.
  return value.has_value() && *value == "1";
}

}  // namespace brenvo::main
