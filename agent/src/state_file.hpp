#pragma once
// The agent's state file, state.json: reading it back at start, and setting aside a file
// that cannot be read so that it is never overwritten.
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/error.hpp"
#include "shared/json.hpp"

namespace brenvo::agent {

// The saved state in the bytes of a state file: a JSON object, or the reason it is not
// one. Needs no file: any bytes give a state or an error.
shared::Result<shared::Json> parse_state(std::string_view bytes);

// The state saved at `path`; null when there is none. A file that cannot be read (not a
// JSON object, nested too deep, a symbolic link, unreadable) is renamed
// "<path>.unreadable-<now_ms>" and null is returned, so the agent starts afresh.
shared::Json load_state(const std::string& path, std::int64_t now_ms);

}  // namespace brenvo::agent
