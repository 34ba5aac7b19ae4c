#pragma once
// Opening a web address in the user's browser.
#include <string>

#include "shared/error.hpp"

namespace brenvo::platform {

// Hands the address to the desktop's default handler for its scheme. Does not wait for
// the browser; fails with the handler lookup's or the launch's own text.
shared::Result<void> open_uri(const std::string& uri);

}  // namespace brenvo::platform
