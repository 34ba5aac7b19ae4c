#pragma once
#include <string>

namespace brenvo::platform {

// The system's text for an error number, as "No such file or directory (os error 2)".
std::string os_error_text(int err);

// Whether an error number says the disk, or the user's share of it, is full.
bool is_full_disk(int err);

}  // namespace brenvo::platform
