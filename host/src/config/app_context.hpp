#pragma once
// Everything the window shell is handed at start, gathered once and then only read, from any
// thread, without a lock.
#include <optional>

#include "config/app_package_info.hpp"
#include "config/built_in_config.hpp"
#include "config/command_permissions.hpp"
#include "config/default_window_icon.hpp"
#include "config/embedded_asset_table.hpp"

namespace brenvo::config {

// The page runs directly in the main window: no isolation frame between page and shell.
enum class PageArrangement { direct };

struct AppContext {
  const BuiltInConfig* config = nullptr;
  const AppPackageInfo* package_info = nullptr;
  std::optional<DefaultWindowIcon> default_window_icon;  // absent when it could not be made
  const EmbeddedAssetTable* pages = nullptr;
  PageArrangement page_arrangement = PageArrangement::direct;
  const CommandAuthority* command_authority = nullptr;
};

// The start-up calls this once, before the event loop, with this build's page files
// (page_asset_table()) and the icon from load_default_window_icon().
AppContext build_app_context(const EmbeddedAssetTable& pages,
                             std::optional<DefaultWindowIcon> default_window_icon);

}  // namespace brenvo::config
