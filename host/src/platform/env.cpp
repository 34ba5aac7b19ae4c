/*
 * Reads environment variables as UTF-8 text.
 */
#include "platform/env.hpp"

#include <cstdlib>

#include "shared/text.hpp"

namespace brenvo::platform {

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): nothing here sets it
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  // Invalid UTF-8 is treated as unset, so callers take their fallback.
  if (!shared::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace brenvo::platform
