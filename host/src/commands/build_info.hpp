#pragma once
#include "shared/json.hpp"

namespace brenvo::commands {

// {"channel":…,"dev_build":…,"version":…}, fixed when the program is built (the version is the
// program's own, which the page shows beside the agent's); made afresh at each use.
shared::Json build_info_value();

}  // namespace brenvo::commands
