#pragma once
// The checks an address from the agent must pass before it is opened in the browser.
#include <string>
#include <string_view>

#include "shared/error.hpp"

namespace brenvo::commands {

// The address's normalised form when it is an https address with a host and no user
// information; else the catalogue text of the first check that fails.
shared::Result<std::string> check_link_address(std::string_view address);

}  // namespace brenvo::commands
