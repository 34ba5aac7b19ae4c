/*
 * Gathers the process-wide configuration, package information and command authority by address,
 * along with the caller's page table, which must therefore outlive the returned context.
 */
#include "config/app_context.hpp"

namespace brenvo::config {

AppContext build_app_context(const EmbeddedAssetTable& pages,
                             std::optional<DefaultWindowIcon> default_window_icon) {
  AppContext context;
  context.config = &built_in_config();
  context.default_window_icon = std::move(default_window_icon);
  context.package_info = &app_package_info();
  context.command_authority = &command_authority();
  context.pages = &pages;
  return context;
}

}  // namespace brenvo::config
