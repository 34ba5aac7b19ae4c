#pragma once
// Reading a command's arguments by the bridge's rules: a required member must be present
// and of its type; other members are ignored.
#include <string>
#include <string_view>

#include "shared/json.hpp"

namespace brenvo::commands {

shared::Result<std::string> read_string(const shared::Json& args, std::string_view command,
                                        std::string_view key);
shared::Result<bool> read_bool(const shared::Json& args, std::string_view command,
                               std::string_view key);
// The one optional argument: missing and null both read as null.
shared::Json read_optional(const shared::Json& args, std::string_view key);

}  // namespace brenvo::commands
