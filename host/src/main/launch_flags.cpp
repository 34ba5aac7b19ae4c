#include "launch_flags.hpp"

#include <algorithm>

namespace brenvo::main {

bool has_background_flag(std::span<const std::string> arguments) {
  return std::any_of(arguments.begin(), arguments.end(),
                     [](const std::string& a) { return a == kBackgroundFlag; });
}

bool automation_requested(const std::optional<std::string>& value) {
  return value.has_value() && *value == "1";
}

}  // namespace brenvo::main
