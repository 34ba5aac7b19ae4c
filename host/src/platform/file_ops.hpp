#pragma once
// Small file-system operations on single paths; errors are the system's text.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "shared/error.hpp"

namespace brenvo::platform {

struct FileInfo {
  mode_t mode = 0;  // permission bits only
  uid_t owner = 0;
  bool is_socket = false;
  bool is_regular = false;
  bool is_folder = false;
  bool is_link = false;
  ino_t inode = 0;
};

// What lstat reports of the path itself (a symbolic link is not followed); nullopt when
// nothing is there.
shared::Result<std::optional<FileInfo>> file_info(const std::string& path);

// Removes a file (not a folder); a path that does not exist counts as removed.
shared::Result<void> remove_file(const std::string& path);

// Fails when `path` exists but it, or the link that leads to it, belongs to another user,
// or it is not a folder; a missing path is fine.
shared::Result<void> check_own_folder(const std::string& path);

// The refusal of a file or folder that belongs to another user.
std::string foreign_owner_text(const std::string& path, uid_t owner);

// Sets the permission bits.
shared::Result<void> set_file_mode(const std::string& path, mode_t mode);

// Renames within one file system, replacing what is at `to`.
shared::Result<void> rename_file(const std::string& from, const std::string& to);

// Gives the file at `from` (a symbolic link itself, not what it leads to) the second name
// `to`, which must not exist yet.
shared::Result<void> link_file(const std::string& from, const std::string& to);

// From now on files and folders this process creates are open to their owner only.
void restrict_new_files_to_owner();

// Raises this process's soft limit of open descriptors to its hard limit, as far as the
// system allows; the soft limit in force afterwards.
std::uint64_t raise_open_file_limit();

// How many of the descriptors numbered below `limit` this process holds open (the numbers
// a new descriptor can take); nullopt when the system does not say.
std::optional<std::uint64_t> open_descriptors_below(std::uint64_t limit);

}  // namespace brenvo::platform
