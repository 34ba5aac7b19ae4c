#pragma once
// The 12 supported locales, their built-in catalogues, tag resolution and the process's
// current locale.
#include <array>
#include <cstddef>
#include <string_view>

namespace brenvo::i18n {

inline constexpr std::size_t kLocaleCount = 12;

// The locale codes in table order; index 0 is English, the fallback.
inline constexpr std::array<std::string_view, kLocaleCount> kLocaleCodes = {
    "en", "tr", "es", "pt-BR", "fr", "de", "zh-CN", "ja", "ko", "hi", "id", "ar"};

// One supported locale: its code and the two catalogue texts (UTF-8 JSON) built into the
// program. `ui_messages_json` is the page's catalogue, stored here and answered to the page.
struct LocaleRow {
  std::string_view locale_code;
  std::string_view host_messages_json;
  std::string_view ui_messages_json;
};

using LocaleTable = std::array<LocaleRow, kLocaleCount>;

// The fixed table, in the order of kLocaleCodes. The texts live for the whole process.
const LocaleTable& locale_table();

// The table row (0 to 11) for a language tag such as "pt_br" or " fr-CA ". Never fails:
// a tag of the wrong shape, or one that matches no row, gives 0 (English).
std::size_t resolve_locale(std::string_view tag);

// Whether the locale of table row `index` is written right to left.
bool is_right_to_left(std::size_t index);

// The index of the host's language; 0 until set_current_locale is called.
std::size_t current_locale();

// Stores the host's language, one atomic word, so that every later text from t and tv is in
// it. An index outside the table stores 0.
void set_current_locale(std::size_t index);

}  // namespace brenvo::i18n
