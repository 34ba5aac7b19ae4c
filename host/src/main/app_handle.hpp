#pragma once
// What the shell's hooks reach of the running application. The GTK shell implements it; the
// hooks themselves hold no GTK, so their rules are tested against a plain stand-in.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "config/default_window_icon.hpp"
#include "shared/error.hpp"
#include "shared/json.hpp"
#include "tray/tray_icon.hpp"

namespace brenvo::main {

class TrayMenuState;

inline constexpr std::string_view kMainWindowLabel = "main";

// A window that shows a web view. Each call gives false when the desktop refused it.
class WindowHandle {
 public:
  virtual ~WindowHandle() = default;
  virtual std::string_view label() const = 0;
  virtual bool show() = 0;
  virtual bool unminimize() = 0;
  virtual bool set_focus() = 0;
  virtual bool hide() = 0;
};

// What the program knows of its tray icon: whether it shows anywhere (taken to until the
// tray says otherwise), and whether the program has already said that it does not.
struct TrayPresence {
  bool shown = true;
  bool told_missing = false;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // The process's command line, the program path first.
  virtual const std::vector<std::string>& arguments() const = 0;
  virtual const std::optional<config::DefaultWindowIcon>& default_window_icon() const = 0;
  // nullptr when there is no window with that label.
  virtual WindowHandle* find_window(std::string_view label) = 0;
  virtual shared::Result<std::unique_ptr<TrayIcon>> build_tray_icon(TrayIconSettings settings) = 0;
  // Kept until the program ends; set_locale relabels the tray through it.
  virtual void manage(std::unique_ptr<TrayMenuState> state) = 0;
  // Ends the event loop; the process then exits with `code`.
  virtual void exit(int code) = 0;
  // A task on the shared runtime that nothing waits for.
  virtual void spawn_detached(asio::awaitable<void> task) = 0;
  // A detached agent request whose answer is dropped.
  virtual void spawn_agent_request(std::string method, shared::Json params) = 0;
  virtual TrayPresence& tray_presence() = 0;
  // One line of the program's own on standard error and in its log.
  virtual void report(std::string_view line) = 0;
};

}  // namespace brenvo::main
