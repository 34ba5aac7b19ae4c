#pragma once
// libsodium started once for the whole process, before anything draws random bytes or checks a
// signature with it.
#include "shared/error.hpp"

namespace brenvo::shared {

// Starts libsodium on the first call (thread-safe) and gives the same answer on every later one;
// a failure, which leaves its random numbers and checks unusable, comes back as a text.
Result<void> sodium_ready();

}  // namespace brenvo::shared
