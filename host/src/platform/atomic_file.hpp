#pragma once
// Writing a file so that a crash at any moment leaves either the old or the new content.
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "shared/error.hpp"

namespace brenvo::platform {

// Writes `content` to a temporary file beside `path`, syncs it, renames it over `path`
// and syncs the folder. The file gets `mode` (before the umask is applied, not after:
// the mode is set explicitly). Errors are the system's text.
shared::Result<void> write_file_atomically(const std::string& path, std::string_view content,
                                           mode_t mode = 0600);

// The whole file, whatever it is, through links. Errors are the system's text. For tests and
// tools that read what they made; the program's own files go through read_own_file.
shared::Result<std::string> read_whole_file(const std::string& path);

// The one read of a file that the program or the agent keeps (its state, token, scenario,
// entries): the whole file, but only a regular file of this user at `path` itself, at most
// `max_bytes` long. A symbolic link is not followed (an error, ELOOP); anything else (a
// FIFO, a device, a folder) is "not a regular file" at once, never a wait, as the file is
// opened without blocking and checked on its descriptor; another user's file is refused
// (foreign_owner_text); a longer file is "larger than <max_bytes> bytes", and no more than
// one byte past the bound is ever read. `mode`, when given, gets the file's permission bits.
shared::Result<std::string> read_own_file(const std::string& path, std::size_t max_bytes,
                                          mode_t* mode = nullptr);

// Removes what an interrupted write_file_atomically(path, …) left behind: regular files
// named like its temporary files, beside `path`. Nothing else is touched, and links are
// never followed. The caller must hold whatever keeps other writers of `path` away.
void remove_atomic_write_leftovers(const std::string& path);

// Creates the folder and its missing parents; the last one gets `mode`.
shared::Result<void> make_folders(const std::string& path, mode_t mode = 0700);

// Like make_folders for a folder of this user alone: a folder that already exists is made
// 0700 when it is open to others, and one that belongs to another user (or is reached
// through another user's link) is refused.
shared::Result<void> make_private_folder(const std::string& path);

}  // namespace brenvo::platform
