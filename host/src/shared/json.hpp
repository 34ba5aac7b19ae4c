#pragma once
// The program's one JSON reader and writer.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shared/error.hpp"

namespace brenvo::shared {

using Json = nlohmann::json;

// Exactly one JSON value, JSON white space allowed around it. On failure the text
// names the problem and ends with " at line L column C".
Result<Json> parse_json(std::string_view text);

// Compact, object keys in byte order. Never throws: invalid UTF-8 inside a string
// is replaced by U+FFFD.
std::string to_compact_json(const Json& value);

}  // namespace brenvo::shared
