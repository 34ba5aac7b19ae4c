#pragma once
// A failure the start-up cannot continue from: its report on standard error, then the process
// ends at once, without clean-up.
#include <string_view>

namespace brenvo::main {

[[noreturn]] void fatal(std::string_view cause);

}  // namespace brenvo::main
