#include "shared/sodium_ready.hpp"

#include <sodium.h>

namespace brenvo::shared {

Result<void> sodium_ready() {
  // sodium_init() is itself safe to call again; the static keeps its first answer.
  static const bool started = sodium_init() >= 0;
  if (!started) return fail("the cryptography library could not start");
  return {};
}

}  // namespace brenvo::shared
