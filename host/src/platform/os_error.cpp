#include "platform/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace brenvo::platform {

std::string os_error_text(int err) {
  char buffer[256] = {};
  // The GNU strerror_r returns the text, which may or may not be in the buffer.
  const char* text = strerror_r(err, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

bool is_full_disk(int err) {
  return err == ENOSPC || err == EDQUOT;
}

}  // namespace brenvo::platform
