#pragma once
// The icon in an X11 system tray (XEmbed) through GtkStatusIcon, for desktops without a
// StatusNotifierWatcher. It reports each button's press and release and shows its own menu.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "main/tray/tray_icon.hpp"

namespace brenvo::main {

class StatusIconFallback {
 public:
  // Shown from the start (see the source for why); the settings' handlers are called on the
  // GTK main loop.
  explicit StatusIconFallback(const TrayIconSettings& settings);
  ~StatusIconFallback();
  StatusIconFallback(const StatusIconFallback&) = delete;
  StatusIconFallback& operator=(const StatusIconFallback&) = delete;

  void set_visible(bool visible);
  // True while an X11 system tray holds the icon.
  bool embedded() const;
  // Called each time the icon is docked or loses its tray.
  void on_embedded_changed(std::function<void()> changed);
  // True when an X11 system tray runs on the display (someone owns its selection); false on
  // another display server.
  static bool tray_present();
  bool set_item_text(const std::string& item_id, const std::string& text);
  void set_tooltip(const std::string& text);
  void set_right_to_left(bool right_to_left);

  // The GTK objects and what their signal handlers need; opaque outside the source.
  struct Gtk;

 private:
  std::unique_ptr<Gtk> gtk_;
};

}  // namespace brenvo::main
