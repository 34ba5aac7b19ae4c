#pragma once
// The percent-encode sets of the URL Standard and the two directions of percent-encoding.
#include <string>
#include <string_view>

namespace brenvo::url {

// Each set contains the one before it (special_query and path both build on query).
enum class EncodeSet {
  c0_control,     // C0 controls and everything above U+007E
  fragment,       // + space " < > `
  query,          // c0_control + space " # < >
  special_query,  // query + '
  path,           // query + ? ^ ` { }
  userinfo,       // path + / : ; = @ [ \ ] |
  component,      // userinfo + $ % & + ,
};

bool in_encode_set(char32_t c, EncodeSet set);

// Appends the code point, UTF-8 percent-encoded when it is in the set.
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set);

// Appends UTF-8 text, each byte whose value is in the set written as %XX.
void append_percent_encoded(std::string& out, std::string_view utf8, EncodeSet set);

// Bytes, with every %XX (two hex digits) turned into its byte; other % left as they are.
std::string percent_decode(std::string_view text);

}  // namespace brenvo::url
