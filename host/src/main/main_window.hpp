#pragma once
// The window "main": a GTK window holding one WebKit web view that shows the built-in page
// on app://localhost/ and carries the command bridge. Event-loop thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app_handle.hpp"
#include "commands/command_call.hpp"
#include "config/app_context.hpp"
#include "shared/error.hpp"

typedef struct _GtkApplication GtkApplication;  // NOLINT: GTK's own declaration

namespace brenvo::main {

struct MainWindowOptions {
  const config::MainWindowSettings* settings = nullptr;
  const config::EmbeddedAssetTable* pages = nullptr;
  const config::PageSecurityPolicy* policy = nullptr;
  const config::DefaultWindowIcon* icon = nullptr;  // none: the desktop's default
  // The window belongs to it, so that it carries the application id that desktop shells
  // match with the desktop entry.
  GtkApplication* application = nullptr;
  std::string data_folder;   // the web view's storage; empty: WebKit's default
  std::string cache_folder;  // empty: WebKit's default
  // WebDriver may drive the view (the testing switch).
  bool automation = false;
  std::string product_name;
  std::string version;
  // Every call of the page. False: the name is not a command; the bridge refuses it.
  std::function<bool(commands::CommandCall)> on_command;
  // The automation session closed the view.
  std::function<void()> on_automation_close;
  // A close request; true vetoes it.
  std::function<bool(WindowHandle&)> on_close_request;
};

class MainWindow : public WindowHandle {
 public:
  // The window is made hidden, with its page loading.
  static shared::Result<std::unique_ptr<MainWindow>> create(MainWindowOptions options);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  std::string_view label() const override;
  bool show() override;
  bool unminimize() override;
  bool set_focus() override;
  bool hide() override;

  struct Parts;

 private:
  explicit MainWindow(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace brenvo::main
