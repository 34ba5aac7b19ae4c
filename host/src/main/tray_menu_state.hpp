#pragma once
// The tray icon with its four labelled items, kept so that their texts follow the page's
// language (set_locale relabels through commands::TrayLabels).
#include <memory>
#include <string>
#include <vector>

#include "commands/host_services.hpp"
#include "tray/tray_icon.hpp"

namespace brenvo::main {

inline constexpr const char* kTrayIconId = "brenvocompute";

// The menu in display order, texts in the current locale: open, pause, resume, a separator,
// quit.
std::vector<TrayMenuEntry> tray_menu_entries();

// The item id of a labelled item ("open", "pause", "resume", "quit").
const char* tray_item_id(commands::TrayItem item);

class TrayMenuState final : public commands::TrayLabels {
 public:
  explicit TrayMenuState(std::unique_ptr<TrayIcon> icon) : icon_(std::move(icon)) {}
  bool set_item_text(commands::TrayItem item, const std::string& text) override;
  bool set_tooltip(const std::string& text) override;
  bool set_right_to_left(bool right_to_left) override;

 private:
  std::unique_ptr<TrayIcon> icon_;
};

}  // namespace brenvo::main
