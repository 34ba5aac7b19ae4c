#include <atomic>

#include "i18n/locales.hpp"

// The catalogue texts, generated from host/locales/*.json and ui/locales/*.json at build time.
namespace brenvo::i18n::embedded {
extern const std::string_view host_en, host_tr, host_es, host_pt_BR, host_fr, host_de, host_zh_CN,
    host_ja, host_ko, host_hi, host_id, host_ar;
extern const std::string_view ui_en, ui_tr, ui_es, ui_pt_BR, ui_fr, ui_de, ui_zh_CN, ui_ja, ui_ko,
    ui_hi, ui_id, ui_ar;
}  // namespace brenvo::i18n::embedded

namespace brenvo::i18n {
namespace {

// Relaxed is enough: the word orders nothing else, and each lookup reads it once, so a
// text is wholly in the old or wholly in the new locale.
std::atomic<std::size_t> g_current_locale{0};

}  // namespace

const LocaleTable& locale_table() {
  namespace e = embedded;
  static const LocaleTable table = {{
      {kLocaleCodes[0], e::host_en, e::ui_en},
      {kLocaleCodes[1], e::host_tr, e::ui_tr},
      {kLocaleCodes[2], e::host_es, e::ui_es},
      {kLocaleCodes[3], e::host_pt_BR, e::ui_pt_BR},
      {kLocaleCodes[4], e::host_fr, e::ui_fr},
      {kLocaleCodes[5], e::host_de, e::ui_de},
      {kLocaleCodes[6], e::host_zh_CN, e::ui_zh_CN},
      {kLocaleCodes[7], e::host_ja, e::ui_ja},
      {kLocaleCodes[8], e::host_ko, e::ui_ko},
      {kLocaleCodes[9], e::host_hi, e::ui_hi},
      {kLocaleCodes[10], e::host_id, e::ui_id},
      {kLocaleCodes[11], e::host_ar, e::ui_ar},
  }};
  return table;
}

bool is_right_to_left(std::size_t index) {
  // Of the twelve, only Arabic.
  return index < kLocaleCount && kLocaleCodes[index] == "ar";
}

std::size_t current_locale() {
  return g_current_locale.load(std::memory_order_relaxed);
}

void set_current_locale(std::size_t index) {
  g_current_locale.store(index < kLocaleCount ? index : 0, std::memory_order_relaxed);
}

}  // namespace brenvo::i18n
