#pragma once
// What to run from a downloaded update package. A gzip-compressed tar archive is unpacked
// into a folder of its own and must hold an executable "install" at its top; any other
// package is itself the installer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/error.hpp"

namespace brenvo::updater {

struct UnpackLimits {
  std::uint64_t max_total_bytes = 4ULL << 30;  // of all unpacked files together
  std::uint64_t max_entries = 100000;
};

// True when the address's path ends in ".tar.gz" or ".tgz".
bool is_tar_gz_package(std::string_view package_url);

// A member path made relative and checked: leading "./" and "." segments dropped, no ".."
// segment, not absolute, not empty. nullopt when the path must be refused. "" stands for
// the top folder itself (the entry "./").
std::optional<std::string> safe_member_path(std::string_view path);

// A symbolic link's target may only lead downwards: relative, with no ".." segment.
bool is_safe_link_target(std::string_view target);

// Unpacks `archive` into the existing, empty folder `destination` and gives the path of its
// "install" program. Refuses the whole archive at the first unsafe member (absolute path,
// "..", a link leading out, a device or FIFO) or when the limits are passed; what was
// written so far stays inside `destination` for the caller to remove.
shared::Result<std::string> unpack_installer(const std::string& archive,
                                             const std::string& destination,
                                             const UnpackLimits& limits);

}  // namespace brenvo::updater
