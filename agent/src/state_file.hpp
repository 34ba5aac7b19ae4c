#pragma once
// The agent's state file, state.json: reading it back at start, and keeping a file that the
// agent does not take as it stands beside it, so that it is never overwritten.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error.hpp"
#include "shared/json.hpp"

namespace brenvo::agent {

// The format this agent writes as the state's "format"; a file without one is of this
// format too.
inline constexpr int kStateFormat = 1;

// The saved state in the bytes of a state file: a JSON object, or the reason it is not
// one. Needs no file: any bytes give a state or an error.
shared::Result<shared::Json> parse_state(std::string_view bytes);

// Whether a state is of the format this agent writes.
bool is_own_format(const shared::Json& state);

// The state saved at `path`; null when there is none, or when the agent cannot take it and
// starts afresh: a file that cannot be read (not a regular file, not a JSON object, nested
// too deep, a symbolic link, unreadable) is kept as "<path>.unreadable-<now_ms>", one of
// another format as "<path>.other-format-<now_ms>".
shared::Json load_state(const std::string& path, std::int64_t now_ms);

// Keeps the file at `path`, whose state loaded but with members that could not be taken as
// they stand (`unread`, their paths), as "<path>.unread-members-<now_ms>".
void keep_unread_state(const std::string& path, const std::vector<std::string>& unread,
                       std::int64_t now_ms);

}  // namespace brenvo::agent
