/*
 * Maps a free-form language tag to a row of the locale table. It trims the tag, checks its length
 * and shape, and normalises case and separators. It then tries an exact match of the whole tag
 * before a match of the primary subtag alone, and any failure gives row 0.
 */
#include <string>

#include "i18n/locales.hpp"
#include "shared/text.hpp"

namespace brenvo::i18n {
namespace {

constexpr std::size_t kMinTagBytes = 2;
constexpr std::size_t kMaxTagBytes = 35;

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_separator(char c) {
  return c == '-' || c == '_';
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A first subtag of 2 or 3 letters, then subtags of 1 to 8 letters or digits, separated by
// "-" or "_". Empty subtags fail.
bool has_tag_shape(std::string_view tag) {
  std::size_t start = 0;
  bool first = true;
  while (true) {
    std::size_t end = start;
    while (end < tag.size() && !is_separator(tag[end]))
      ++end;
    const std::string_view subtag = tag.substr(start, end - start);
    if (first) {
      if (subtag.size() < 2 || subtag.size() > 3) return false;
      for (const char c : subtag) {
        if (!is_ascii_letter(c)) return false;
      }
    } else {
      if (subtag.empty() || subtag.size() > 8) return false;
      for (const char c : subtag) {
        if (!is_ascii_letter(c) && !is_ascii_digit(c)) return false;
      }
    }
    // A trailing separator leaves an empty last subtag, which the next pass rejects, so "en-"
    // fails.
    if (end == tag.size()) return true;
    start = end + 1;
    first = false;
  }
}

std::string normalise(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = c == '_' ? '-' : ascii_lower(c);
  return out;
}

std::string_view primary(std::string_view tag) {
  return tag.substr(0, tag.find('-'));
}

}  // namespace

std::size_t resolve_locale(std::string_view tag) {
  const std::string_view trimmed = shared::trim_white_space(tag);
  // "x" is below the two-byte minimum, so it gives English before any shape check.
  if (trimmed.size() < kMinTagBytes || trimmed.size() > kMaxTagBytes) return 0;
  if (!has_tag_shape(trimmed)) return 0;
  const std::string wanted = normalise(trimmed);
  const LocaleTable& table = locale_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (normalise(table[i].locale_code) == wanted) return i;
  }
  // For example, " fr-CA " trims to "fr-CA" and normalises to "fr-ca", which matches no code
  // exactly; its primary "fr" then matches row 4.
  const std::string_view wanted_primary = primary(wanted);
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (primary(normalise(table[i].locale_code)) == wanted_primary) return i;
  }
  return 0;
}

}  // namespace brenvo::i18n
