#pragma once
// Unicode-aware checks on UTF-8 text that comes from outside (files, sockets, settings).
#include <optional>
#include <string>
#include <string_view>

namespace brenvo::shared {

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// The text without White_Space characters at either end. Bytes that are not valid
// UTF-8 stop the trimming where they stand.
std::string_view trim_white_space(std::string_view utf8);

// nullopt when the bytes are valid UTF-8; else the decoder's text:
// "invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I".
std::optional<std::string> utf8_error(std::string_view bytes);

inline bool is_valid_utf8(std::string_view bytes) {
  return !utf8_error(bytes).has_value();
}

// Outside text for a terminal or a log line: the first `max` bytes, with every control
// character (C0, DEL, C1) and every byte that is not valid UTF-8 written as \xNN, each of
// its bytes so; "…" marks a text that was cut.
std::string printable(std::string_view text, std::size_t max = std::string_view::npos);

}  // namespace brenvo::shared
