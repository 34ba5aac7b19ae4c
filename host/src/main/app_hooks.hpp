#pragma once
// The shell's hooks: the setup hook, the window's close request, the tray's handlers, the
// window routine they share and the start-up task. All but the task run on the event-loop
// thread.
#include <string>

#include <asio/awaitable.hpp>

#include "app_handle.hpp"
#include "shared/error.hpp"

namespace brenvo::main {

// Once, after the window "main" exists: shows it unless "--background" was given, builds the
// tray menu and icon, keeps them, and starts the start-up task. An error ends the program.
shared::Result<void> setup_app(AppHandle& app);

// Shows, unminimises and focuses the window "main"; each failure is ignored.
void show_main_window(AppHandle& app);

// Only the release of the left button shows the window.
void handle_tray_icon_event(AppHandle& app, const TrayIconEvent& event);

// "open", "pause", "resume" and "quit", compared whole; other ids do nothing.
void handle_tray_menu_event(AppHandle& app, const std::string& item_id);

// What the program says once when its icon shows nowhere.
inline constexpr std::string_view kNoTrayMessage =
    "Brenvo Compute: no system tray was found; closing the window ends the program (the agent "
    "keeps running)";

// The tray's word on whether its icon shows anywhere; the first time it does not, the
// program says so.
void handle_tray_shown(AppHandle& app, bool shown);

enum class WindowEvent { close_requested, other };
struct WindowEventOutcome {
  bool veto = false;
};

// A close request is vetoed and the window hidden instead, while the tray icon shows;
// without it there would be no way back to the window nor out of the program, so the close
// then ends the program as the tray's quit does.
WindowEventOutcome handle_window_close(AppHandle& app, WindowHandle& window, WindowEvent event);

// Makes sure the agent runs; on failure one line "agent: <text>" on standard error.
asio::awaitable<void> ensure_agent_at_startup();

}  // namespace brenvo::main
