#pragma once
// The configuration built into the program: identity, the one window, the page's security
// policy, the updater's settings and the programs installed beside it. The values come from
// host/config/built_in_config.json and are compiled in; nothing is read at run time.
#include <optional>
#include <span>
#include <string_view>

#include "shared/error.hpp"

namespace brenvo::config {

enum class WindowTheme { light, dark };

// Every setting of the window that the shell reads. Sizes are logical pixels.
struct MainWindowSettings {
  std::string_view label;  // "main"
  bool create_at_start = true;
  std::string_view page;  // a path of the page-file table, without the leading "/"
  std::string_view title;
  double width = 0;
  double height = 0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;  // no position: the shell places (or centres) the window
  std::optional<double> y;
  bool centered = false;
  bool visible = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool focused = true;
  bool focusable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  std::optional<WindowTheme> theme;  // none: follow the system
  bool devtools = false;
  // None of these is set: the web view's own are used.
  std::optional<std::string_view> user_agent;
  std::optional<std::string_view> additional_browser_args;
  std::optional<std::string_view> proxy_url;
  std::optional<std::string_view> background_color;
  // None: the shell keeps the web view's data under the user's data folder joined with the
  // application identifier.
  std::optional<std::string_view> data_folder;
  bool incognito = false;
  bool use_https_scheme = false;
  bool javascript_disabled = false;
  bool browser_extensions_enabled = false;
};

struct CspDirective {
  std::string_view name;
  std::span<const std::string_view> sources;
};

struct PageSecurityPolicy {
  std::span<const CspDirective> directives;  // in the order they are written
  std::string_view freeze_script;            // run in the page before any script of its own
};

struct UpdaterPluginSettings {
  bool dangerous_insecure_transport = false;
  std::span<const std::string_view> endpoints;
  std::string_view public_key;  // Base64 of the minisign public-key file text
  bool signed_version_required = true;
  std::string_view install_mode;  // "passive"
};

struct BuiltInConfig {
  std::string_view product_name;
  std::string_view program_base_name;
  std::string_view version;
  std::string_view app_id;
  std::string_view frontend_folder;  // build time only: where the page files came from
  std::span<const MainWindowSettings> windows;
  PageSecurityPolicy security;
  bool global_page_api = true;
  bool tray_from_config = false;  // the tray icon is made in code
  UpdaterPluginSettings updater;
  std::span<const std::string_view> external_programs;
};

// This build's configuration (generated).
const BuiltInConfig& built_in_config();

// The window with this label, or nullptr.
const MainWindowSettings* find_window(const BuiltInConfig& config, std::string_view label);

// Every endpoint must be an https address with a host, unless insecure transport is allowed.
shared::Result<void> validate_updater_settings(const UpdaterPluginSettings& settings);

}  // namespace brenvo::config
