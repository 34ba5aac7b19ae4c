#pragma once
// Writing a file so that a crash at any moment leaves either the old or the new content.
#include <sys/types.h>
#include <string>
#include <string_view>

#include "shared/error.hpp"

namespace brenvo::platform {

// Writes `content` to a temporary file beside `path`, syncs it, renames it over `path`
// and syncs the folder. The file gets `mode` (before the umask is applied, not after:
// the mode is set explicitly). Errors are the system's text.
shared::Result<void> write_file_atomically(const std::string& path, std::string_view content,
                                           mode_t mode = 0600);

// The whole file. Errors are the system's text.
shared::Result<std::string> read_whole_file(const std::string& path);

// Creates the folder and its missing parents; the last one gets `mode`.
shared::Result<void> make_folders(const std::string& path, mode_t mode = 0700);

}  // namespace brenvo::platform
