/*
 * Sets up the main window and tray and routes their events. setup_app chooses whether the window
 * starts shown and builds the tray icon, whose three callbacks lead to the tray handlers below. It
 * stores the built icon in the app and starts the agent check without waiting for it.
 * handle_tray_shown records in the app's TrayPresence whether the icon shows, and
 * handle_window_close reads that flag to choose between hiding the window and quitting.
 */
#include "app_hooks.hpp"

#include <cstdio>

#include "core_client/agent_start.hpp"
#include "i18n/messages.hpp"
#include "launch_flags.hpp"
#include "tray_menu_state.hpp"

namespace brenvo::main {

shared::Result<void> setup_app(AppHandle& app) {
  if (!has_background_flag(app.arguments())) show_main_window(app);

  std::vector<TrayMenuEntry> menu = tray_menu_entries();
  const auto& icon = app.default_window_icon();
  // Without a default window icon no tray is built, and setup fails before anything is kept or the
  // agent check starts.
  if (!icon) return shared::fail("no icon");

  TrayIconSettings settings;
  settings.id = kTrayIconId;
  settings.image = *icon;
  settings.tooltip = i18n::t("tray.tooltip");
  settings.menu = std::move(menu);
  // A left click does not open the menu: it reaches on_icon_event, which shows the window.
  settings.menu_on_left_click = false;
  // The application outlives the tray icon, which it keeps until the program ends.
  settings.on_icon_event = [&app](const TrayIconEvent& event) {
    handle_tray_icon_event(app, event);
  };
  settings.on_menu_event = [&app](const std::string& id) { handle_tray_menu_event(app, id); };
  settings.on_shown_changed = [&app](bool shown) { handle_tray_shown(app, shown); };
  auto built = app.build_tray_icon(std::move(settings));
  if (!built) return built.error();
  app.manage(std::make_unique<TrayMenuState>(std::move(built.value())));

  // The agent check runs detached, so setup returns at once; a failure only writes one line and
  // never fails setup.
  app.spawn_detached(ensure_agent_at_startup());
  return {};
}

void show_main_window(AppHandle& app) {
  WindowHandle* window = app.find_window(kMainWindowLabel);
  // With no window of that label, every caller does nothing.
  if (window == nullptr) return;
  static_cast<void>(window->show());
  static_cast<void>(window->unminimize());
  static_cast<void>(window->set_focus());
}

void handle_tray_icon_event(AppHandle& app, const TrayIconEvent& event) {
  // Presses, double clicks and the other buttons are ignored; only the left button's release
  // counts.
  if (event.kind == TrayEventKind::click && event.button == TrayButton::left &&
      event.state == TrayButtonState::up) {
    show_main_window(app);
  }
}

void handle_tray_menu_event(AppHandle& app, const std::string& item_id) {
  if (item_id == "open") {
    show_main_window(app);
  } else if (item_id == "quit") {
    app.exit(0);
  } else if (item_id == "pause") {
    // Pause asks the agent for 60 minutes, while resume sends no arguments; neither answer is
    // awaited here.
    app.spawn_agent_request("pause", shared::Json{{"minutes", 60}});
  } else if (item_id == "resume") {
    app.spawn_agent_request("resume", nullptr);
  }
}

void handle_tray_shown(AppHandle& app, bool shown) {
  TrayPresence& presence = app.tray_presence();
  presence.shown = shown;
  // told_missing is never cleared, even when the icon shows again later, so the message is
  // reported at most once per run.
  if (shown || presence.told_missing) return;
  presence.told_missing = true;
  app.report(kNoTrayMessage);
}

WindowEventOutcome handle_window_close(AppHandle& app, WindowHandle& window, WindowEvent event) {
  // Other events return an outcome without veto and go on as usual.
  if (event != WindowEvent::close_requested) return {};
  if (app.tray_presence().shown) {
    static_cast<void>(window.hide());
  } else {
    handle_tray_menu_event(app, "quit");
  }
  // Both branches veto the close: either the window is only hidden, or quit has already asked the
  // app to exit.
  return WindowEventOutcome{true};
}

asio::awaitable<void> ensure_agent_at_startup() {
  auto running = co_await core_client::ensure_agent_running();
  if (running) co_return;
  const std::string line = "agent: " + running.error().text + "\n";
  // A closed or missing standard error loses the line; nothing else depends on it.
  static_cast<void>(std::fwrite(line.data(), 1, line.size(), stderr));
  static_cast<void>(std::fflush(stderr));
}

}  // namespace brenvo::main
