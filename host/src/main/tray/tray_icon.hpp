#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/default_window_icon.hpp"
#include "shared/error.hpp"

// host/src/main/tray/tray_icon.hpp
namespace brenvo::main {
enum class TrayEventKind { click, double_click, enter, move, leave };
enum class TrayButton { none, left, right, middle };
enum class TrayButtonState { none, down, up };
struct TrayIconEvent { TrayEventKind kind; TrayButton button = TrayButton::none; TrayButtonState state = TrayButtonState::none; };
struct TrayMenuEntry { std::string id; std::string text; };  // an empty id is a separator
struct TrayIconSettings {
  std::string id;                       // "brenvocompute"
  config::DefaultWindowIcon image;      // RGBA rows (host/src/config/default_window_icon.hpp)
  std::string tooltip;
  std::vector<TrayMenuEntry> menu;      // display order
  bool menu_on_left_click = false;
  std::function<void(const TrayIconEvent&)> on_icon_event;    // on the GLib main context
  std::function<void(const std::string& item_id)> on_menu_event;
};
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Call on the main thread after gtk_init; registers with the StatusNotifierWatcher (and again
  // when one appears later), else falls back to GtkStatusIcon.
  static shared::Result<std::unique_ptr<TrayIcon>> build(TrayIconSettings settings);
  virtual bool set_item_text(const std::string& item_id, const std::string& text) = 0;
  virtual bool set_tooltip(const std::string& text) = 0;
};
}
