/*
 * Maps the four labelled tray items to the menu's item ids and builds the first menu from
 * translated texts; TrayMenuState owns the icon and forwards each relabelling to it, answering
 * false when it holds no icon or the icon refuses.
 */
#include "tray_menu_state.hpp"

#include "i18n/messages.hpp"

namespace brenvo::main {

const char* tray_item_id(commands::TrayItem item) {
  switch (item) {
    case commands::TrayItem::open:
      return "open";
    case commands::TrayItem::pause:
      return "pause";
    case commands::TrayItem::resume:
      return "resume";
    case commands::TrayItem::quit:
      return "quit";
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

std::vector<TrayMenuEntry> tray_menu_entries() {
  // The ids match tray_item_id's, so relabelling by item reaches these entries; the empty pair is
  // the separator.
  return {
      {"open", i18n::t("tray.open")},     {"pause", i18n::t("tray.pause")},
      {"resume", i18n::t("tray.resume")}, {"", ""},
      {"quit", i18n::t("tray.quit")},
  };
}

bool TrayMenuState::set_item_text(commands::TrayItem item, const std::string& text) {
  return icon_ && icon_->set_item_text(tray_item_id(item), text);
}

bool TrayMenuState::set_tooltip(const std::string& text) {
  return icon_ && icon_->set_tooltip(text);
}

bool TrayMenuState::set_right_to_left(bool right_to_left) {
  return icon_ && icon_->set_right_to_left(right_to_left);
}

}  // namespace brenvo::main
