#include "shared/json.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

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

// Where a lexical read (brackets and bytes inside strings do not count) first meets what
// the JSON reader itself would not handle: a '[' or '{' that opens level `max_depth + 1`,
// or a NUL byte, which the reader would take for the end of the text.
struct Stop {
  std::size_t at = std::string_view::npos;
  bool nul = false;
};

Stop first_stop(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '\0') {
      return Stop{i, true};
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return Stop{i, false};
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return Stop{};
}

Result<Json> parse_within_depth(std::string_view text) {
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

}  // namespace

Result<Json> parse_json(std::string_view text, std::size_t max_depth) {
  max_depth = std::min(max_depth, kMaxJsonDepth);
  const Stop stop = first_stop(text, max_depth);
  if (stop.at == std::string_view::npos) return parse_within_depth(text);
  // A syntax error before the stop is reported as the full read would report it; the text
  // up to the stop is within the bound, so reading it is safe. Otherwise the text ends
  // there, complete or not, and the byte at the stop is the problem.
  auto head = parse_within_depth(text.substr(0, stop.at));
  if (!head) {
    const std::string& e = head.error().text;
    if (e.find("unexpected end of input") == std::string::npos) return head;
  }
  if (stop.nul) {
    // As the reader words any other byte that cannot begin a token.
    return fail(std::string("syntax error while parsing value - invalid literal; last read: "
                            "'<U+0000>'") +
                (head ? "; expected end of input" : "") + position_text(text, stop.at + 1));
  }
  return fail("nesting deeper than " + std::to_string(max_depth) + " levels" +
              position_text(text, stop.at + 1));
}

std::string to_compact_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string to_ascii_json(const Json& value) {
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

bool same_json(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object: {
      const auto& x = a.get_ref<const Json::object_t&>();
      const auto& y = b.get_ref<const Json::object_t&>();
      if (x.size() != y.size()) return false;
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->first != j->first || !same_json(i->second, j->second)) return false;
      }
      return true;
    }
    case Json::value_t::array: {
      const auto& x = a.get_ref<const Json::array_t&>();
      const auto& y = b.get_ref<const Json::array_t&>();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!same_json(x[i], y[i])) return false;
      }
      return true;
    }
    case Json::value_t::number_float:
      return std::bit_cast<std::uint64_t>(a.get<double>()) ==
             std::bit_cast<std::uint64_t>(b.get<double>());
    default:
      return a == b;
  }
}

}  // namespace brenvo::shared
