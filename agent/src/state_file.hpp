#pragma once
// The agent's state file, state.json: reading it back at start, and keeping a file that the
// agent does not take as it stands beside it, so that it is never overwritten.
#include <cstdint>
#include <optional>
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

// The longest state file that is read; a longer one is unreadable.
inline constexpr std::size_t kMaxStateFileBytes = std::size_t{64} * 1024 * 1024;

// Whether a state is of the format this agent writes.
bool is_own_format(const shared::Json& state);

// Why a state file is kept beside it, and what its line on standard error says.
struct SetAside {
  std::string why;   // the copy's name is "<path>.<why>-<ms>"
  std::string what;  // "could not be read (…)", …
  std::string then;  // "starting afresh", "the rest is used"
};

// What a start found at the state file's path. The file itself is left as it is: it is kept
// aside (keep_aside) only once the agent is about to write its own state in its place, so
// that a start that fails before leaves the file where it was.
struct FoundState {
  shared::Json state;             // null: none, or none the agent can take
  std::optional<SetAside> aside;  // when the file is not taken as it stands
};

// The state saved at `path`. A file that cannot be read (not a regular file, not a JSON
// object, nested too deep, a symbolic link, unreadable) is to be kept as
// "<path>.unreadable-<ms>", one of another format as "<path>.other-format-<ms>"; the
// agent then starts afresh.
FoundState find_state(const std::string& path);

// What keeps a file whose state loaded but with members that could not be taken as they
// stand (`unread`, their paths): "<path>.unread-members-<ms>". Nothing when none.
std::optional<SetAside> unread_members_aside(const std::vector<std::string>& unread);

// Keeps the file at `path` as "<path>.<why>-<now_ms>", owner-only, and says so in one line.
// A file stays at `path` too (a second link to it) until the new state is renamed over it;
// only a folder, which nothing can be renamed over, is moved.
void keep_aside(const std::string& path, const SetAside& aside, std::int64_t now_ms);

}  // namespace brenvo::agent
