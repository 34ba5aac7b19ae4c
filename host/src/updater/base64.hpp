#pragma once
// Strict RFC 4648 Base64 with the standard alphabet.
#include <optional>
#include <string>
#include <string_view>

namespace brenvo::updater {

// The decoded bytes, or nullopt when the text is not canonical Base64: padding is required,
// every character must come from the alphabet (no line breaks or blanks inside) and the
// unused bits of the last character must be zero. The empty text decodes to no bytes.
std::optional<std::string> decode_base64(std::string_view text);

std::string encode_base64(std::string_view bytes);

}  // namespace brenvo::updater
