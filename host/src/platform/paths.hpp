#pragma once
// Where the program and the agent find their folders, files and socket.
#include <string>
#include <string_view>

#include "shared/error.hpp"

namespace brenvo::platform {

// Joins with "/" unless `a` is empty or already ends with "/".
std::string join_path(std::string_view a, std::string_view b);

// $TMPDIR when set to a non-empty value, else "/tmp".
std::string temp_folder();

// $XDG_DATA_HOME when absolute, else $HOME/.local/share; empty when there is no home.
std::string user_data_folder();

// $XDG_CONFIG_HOME when absolute, else $HOME/.config; empty when there is no home.
std::string user_config_folder();

// $XDG_STATE_HOME when absolute, else $HOME/.local/state; empty when there is no home.
std::string user_state_folder();

// The program's log: the user state folder joined with the application identifier and
// "BrenvoCompute.log"; empty when there is no home.
std::string program_log_path();

// The agent's data folder: $QUOR_DATA_DIR itself when set (empty means the current
// folder), else the user data folder joined with the application identifier, else the
// temporary folder joined with it.
std::string agent_data_folder();

// USERNAME, else USER, else "user"; used exactly as it is.
std::string user_name();

// The per-user runtime folder: $XDG_RUNTIME_DIR when absolute, else $XDG_CACHE_HOME when
// absolute, else $HOME/.cache, else the temporary folder.
std::string runtime_folder();

// The runtime folder made ready for this user's sockets and locks, as the agent and the
// program both need it: made with mode 0700 when missing; refused when it, or the link that
// leads to it, belongs to another user, or it is not a folder; an own folder is set to 0700.
// The shared temporary folder itself is everyone's: it is only made when missing, and what
// goes into it must carry the user digits. The folder, or the refusal naming it.
shared::Result<std::string> prepare_runtime_folder();

// True when the runtime folder is the shared temporary folder itself.
bool runtime_folder_is_shared(const std::string& runtime);

// The agent's socket: the runtime folder joined with "brenvo-core-" and the user digits.
std::string agent_socket_path();

// Fails when the agent's data folder, or the runtime folder unless it is the shared
// temporary folder itself, belongs to another user; folders that do not exist are fine.
// Only the fallbacks in the temporary folder can be made by someone else.
shared::Result<void> check_agent_folders();

// The running program's own file, from /proc/self/exe.
shared::Result<std::string> own_executable_path();

// The path that starts the program file `own` also after an update. The per-user install keeps
// each version in <root>/versions/<version>/ and switches <root>/current, a link to one of
// them; for a file in the folder that `current` leads to, this is the same file through
// <root>/current. Any other file is its own launch path.
std::string launch_path(const std::string& own);

}  // namespace brenvo::platform
