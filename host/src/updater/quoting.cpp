/*
 * Quotes outside bytes for error texts: printable ASCII other than '"' and '\' is copied, and
 * every other byte becomes \x and its hex, so a tab turns into \x09.
 */
#include "updater/quoting.hpp"

#include "shared/hex.hpp"

namespace brenvo::updater {

std::string quoted_bytes(std::string_view bytes) {
  std::string out = "\"";
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += ch;
    } else {
      out += "\\x";
      shared::append_hex(out, c);
    }
  }
  return out + "\"";
}

}  // namespace brenvo::updater
