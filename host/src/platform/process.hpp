#pragma once
// Starting another program that lives on by itself.
#include <string>
#include <vector>

#include "shared/error.hpp"

namespace brenvo::platform {

// Starts `path` with `args` (not including argv[0]) in a session of its own, all three
// standard streams on /dev/null, the caller's environment and folder. It is never
// waited for and leaves no zombie behind. Fails with the system's text when the program
// cannot be started (a missing file gives "No such file or directory (os error 2)").
// Blocks briefly (two forks and an exec); call it off the event loop.
// `handed_fd`, when not -1, is the one descriptor the program inherits, as its descriptor 3
// (a lock that it is to hold on, say); it must not be one of the standard streams.
shared::Result<void> start_detached(const std::string& path, const std::vector<std::string>& args,
                                    int handed_fd = -1);

}  // namespace brenvo::platform
