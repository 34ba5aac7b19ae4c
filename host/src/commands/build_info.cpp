#include "commands/build_info.hpp"

#include "commands/build_channel.hpp"

namespace brenvo::commands {

shared::Json build_info_value() {
  return shared::Json{{"channel", std::string(kBuildChannel)}, {"dev_build", kDevBuild}};
}

}  // namespace brenvo::commands
