#pragma once
// The program's log: a small text file of this user alone, to which each message is added
// as one line with its time, so that what the program says is kept also when it was started
// without a standard error stream.
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/error.hpp"

namespace brenvo::platform {

// A log that has grown past this is started afresh before the next line.
inline constexpr std::uint64_t kMaxLogBytes = std::uint64_t{256} * 1024;

// Adds "<UTC time> <line>\n" to the file at `path`, making its folder (0700) and the file
// (0600) when missing. Refused without a wait when the path is not a regular file of this
// user (a link, a folder, a FIFO); line breaks in `line` are written as spaces.
shared::Result<void> append_log_line(const std::string& path, std::string_view line);

}  // namespace brenvo::platform
