#include "shared/json.hpp"

#include <algorithm>

namespace brenvo::shared {
namespace {

// Line and column (1-based line, column counted in bytes) of the byte before `byte`.
std::string position_text(std::string_view text, std::size_t byte) {
  const std::size_t end = std::min(byte, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const std::size_t column = byte >= line_start ? byte - line_start : 0;
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// nlohmann's message without its "[json.exception.…] " tag and its own position text.
std::string short_message(const char* what, bool has_position) {
  std::string_view w(what);
  if (w.starts_with('[')) {
    const auto tag_end = w.find("] ");
    if (tag_end != std::string_view::npos) w.remove_prefix(tag_end + 2);
  }
  if (has_position) {
    const auto colon = w.find(": ");
    if (colon != std::string_view::npos) w.remove_prefix(colon + 2);
  }
  return std::string(w);
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    const std::size_t byte = e.byte == 0 ? 0 : e.byte - 1;
    return fail(short_message(e.what(), true) + position_text(text, byte + 1));
  } catch (const Json::exception& e) {
    // Numbers too large for a double; nlohmann gives no position for them.
    return fail(short_message(e.what(), false) + position_text(text, text.size()));
  }
}

std::string to_compact_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace brenvo::shared
