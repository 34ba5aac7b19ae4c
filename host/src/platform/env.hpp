#pragma once
#include <optional>
#include <string>

namespace brenvo::platform {

// The variable's value when it is set and valid UTF-8 (an empty value included).
std::optional<std::string> env_text(const char* name);

}  // namespace brenvo::platform
