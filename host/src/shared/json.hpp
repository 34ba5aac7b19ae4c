#pragma once
// The program's one JSON reader and writer.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shared/error.hpp"

namespace brenvo::shared {

using Json = nlohmann::json;

// Arrays and objects nested deeper than this are refused by the reader, so that nothing
// that walks a parsed value (writing, copying, freeing) can run out of stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Exactly one JSON value, JSON white space allowed around it, arrays and objects nested
// at most `max_depth` (at most kMaxJsonDepth) deep. A NUL byte anywhere is an error, after
// a value as any other input after it. On failure the text names the problem and ends
// with " at line L column C".
Result<Json> parse_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Compact, object keys in byte order. Never throws: invalid UTF-8 inside a string
// is replaced by U+FFFD.
std::string to_compact_json(const Json& value);

// As to_compact_json, with every character outside ASCII escaped as \uXXXX.
std::string to_ascii_json(const Json& value);

// True when both values are written as the same text: of the same types throughout (1 and
// 1.0 differ, and so do 0.0 and -0.0, which nlohmann's == takes as equal) and equal.
bool same_json(const Json& a, const Json& b);

}  // namespace brenvo::shared
