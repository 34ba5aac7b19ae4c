#pragma once
// The program's tray icon: a StatusNotifierItem with its menu on the session bus where the
// desktop runs a StatusNotifierWatcher, else a GtkStatusIcon in the X11 system tray.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/default_window_icon.hpp"
#include "shared/error.hpp"

namespace brenvo::main {

enum class TrayEventKind { click, double_click, enter, move, leave };
enum class TrayButton { none, left, right, middle };
enum class TrayButtonState { none, down, up };

struct TrayIconEvent {
  TrayEventKind kind;
  TrayButton button = TrayButton::none;
  TrayButtonState state = TrayButtonState::none;
  friend bool operator==(const TrayIconEvent&, const TrayIconEvent&) = default;
};

struct TrayMenuEntry {
  std::string id;  // an empty id is a separator
  std::string text;
};

// Which road currently shows the icon.
enum class TrayBackend { status_notifier, status_icon };

struct TrayIconSettings {
  std::string id;                   // "brenvocompute"
  config::DefaultWindowIcon image;  // RGBA rows
  std::string tooltip;
  std::vector<TrayMenuEntry> menu;  // display order
  bool right_to_left = false;       // the menu's text direction
  bool menu_on_left_click = false;
  std::function<void(const TrayIconEvent&)> on_icon_event;  // on the GLib main context
  std::function<void(const std::string& item_id)> on_menu_event;
  // Told each time the icon moves between the watcher's host and the fallback, the first
  // choice included (made inside build when there is no session bus); optional.
  std::function<void(TrayBackend)> on_backend_changed;
  // Told whether the icon shows anywhere: true once the watcher's host has it or an X11
  // system tray docked it, false once neither is there (no watcher or no host, and no X11
  // tray, or one that did not dock it in time). Told at the first answer (inside build when
  // there is no session bus) and at each change after; optional.
  std::function<void(bool shown)> on_shown_changed;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Call on the main thread after gtk_init; registers with the StatusNotifierWatcher (and
  // again when one appears later), else falls back to GtkStatusIcon.
  static shared::Result<std::unique_ptr<TrayIcon>> build(TrayIconSettings settings);
  virtual bool set_item_text(const std::string& item_id, const std::string& text) = 0;
  virtual bool set_tooltip(const std::string& text) = 0;
  virtual bool set_right_to_left(bool right_to_left) = 0;
};

}  // namespace brenvo::main
