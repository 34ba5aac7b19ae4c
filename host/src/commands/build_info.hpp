#pragma once
#include "shared/json.hpp"

namespace brenvo::commands {

// {"channel":…,"dev_build":…}, fixed when the program is built; made afresh at each use.
shared::Json build_info_value();

}  // namespace brenvo::commands
