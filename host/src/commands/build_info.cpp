/*
 * Builds the page's build description from `kBuildChannel`, `kDevBuild` and the package's version
 * text.
 */
#include "commands/build_info.hpp"

#include <string>

#include "commands/build_channel.hpp"
#include "config/app_package_info.hpp"

namespace brenvo::commands {

shared::Json build_info_value() {
  return shared::Json{{"channel", std::string(kBuildChannel)},
                      {"dev_build", kDevBuild},
                      {"version", std::string(config::app_package_info().version_text)}};
}

}  // namespace brenvo::commands
