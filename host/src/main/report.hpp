#pragma once
// What the program says of its own accord about how it runs: one line on the standard error
// stream and the same line in its log, which keeps it when there is no such stream (a start
// from the desktop or at sign-in).
#include <string_view>

namespace brenvo::main {

void report(std::string_view line);

}  // namespace brenvo::main
