/*
 * Derives every folder and file location from environment variables, falling back through XDG
 * variables, $HOME and the temporary folder. Nothing is cached, so each call reads the environment
 * again. prepare_runtime_folder and check_agent_folders create or verify the chosen folders.
 * launch_path maps an installed version's file onto the current link.
 */
#include "platform/paths.hpp"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/env.hpp"
#include "platform/file_ops.hpp"
#include "platform/os_error.hpp"
#include "shared/agent_socket.hpp"
#include "shared/build_identity.hpp"

namespace brenvo::platform {
namespace {

std::optional<std::string> absolute_env(const char* name) {
  auto value = env_text(name);
  // XDG variables that are empty or relative are ignored, just as if they were unset.
  if (value && !value->empty() && value->front() == '/') return value;
  return std::nullopt;
}

std::optional<std::string> home_folder() {
  auto home = env_text("HOME");
  if (home && !home->empty()) return home;
  return std::nullopt;
}

}  // namespace

std::string join_path(std::string_view a, std::string_view b) {
  std::string out(a);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(b);
  return out;
}

std::string temp_folder() {
  auto tmp = env_text("TMPDIR");
  if (tmp && !tmp->empty()) return *tmp;
  return "/tmp";
}

std::string user_data_folder() {
  if (auto xdg = absolute_env("XDG_DATA_HOME")) return *xdg;
  if (auto home = home_folder()) return join_path(*home, ".local/share");
  return {};
}

std::string user_config_folder() {
  if (auto xdg = absolute_env("XDG_CONFIG_HOME")) return *xdg;
  if (auto home = home_folder()) return join_path(*home, ".config");
  return {};
}

std::string user_state_folder() {
  if (auto xdg = absolute_env("XDG_STATE_HOME")) return *xdg;
  if (auto home = home_folder()) return join_path(*home, ".local/state");
  return {};
}

std::string program_log_path() {
  const std::string state = user_state_folder();
  if (state.empty()) return {};
  return join_path(join_path(state, shared::kAppId), "BrenvoCompute.log");
}

std::string agent_data_folder() {
  // Unlike the XDG variables, this one does not have to be absolute.
  if (auto dir = env_text("QUOR_DATA_DIR")) return *dir;
  const std::string data = user_data_folder();
  if (!data.empty()) return join_path(data, shared::kAppId);
  return join_path(temp_folder(), shared::kAppId);
}

std::string user_name() {
  if (auto name = env_text("USERNAME")) return *name;
  if (auto name = env_text("USER")) return *name;
  return "user";
}

std::string runtime_folder() {
  if (auto dir = absolute_env("XDG_RUNTIME_DIR")) return *dir;
  if (auto dir = absolute_env("XDG_CACHE_HOME")) return *dir;
  if (auto home = home_folder()) return join_path(*home, ".cache");
  return temp_folder();
}

bool runtime_folder_is_shared(const std::string& runtime) {
  // This is a string comparison: it holds when runtime_folder fell through to temp_folder, or when
  // a variable names exactly the same text.
  return runtime == temp_folder();
}

shared::Result<std::string> prepare_runtime_folder() {
  std::string runtime = runtime_folder();
  // A shared temporary folder is only made when missing; it is never taken over and set to 0700.
  auto made = runtime_folder_is_shared(runtime) ? make_folders(runtime, 0700)
                                                : make_private_folder(runtime);
  if (!made)
    return shared::fail("cannot use the runtime folder " + runtime + ": " + made.error().text);
  return runtime;
}

std::string agent_socket_path() {
  return join_path(runtime_folder(), shared::agent_socket_file_name(user_name()));
}

shared::Result<void> check_agent_folders() {
  const std::string data = agent_data_folder();
  // An empty data folder means the current folder, so "." is checked.
  if (auto own = check_own_folder(data.empty() ? "." : data); !own) return own;
  const std::string runtime = runtime_folder();
  if (runtime_folder_is_shared(runtime)) return {};
  return check_own_folder(runtime);
}

shared::Result<std::string> own_executable_path() {
  std::vector<char> buffer(4096);
  for (;;) {
    // readlink adds no NUL and truncates silently, so a result that fills the buffer may be cut
    // short: the buffer doubles, from 4096 to 8192 and so on, until the length is shorter.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return shared::fail(os_error_text(errno));
    if (static_cast<std::size_t>(n) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(n));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string launch_path(const std::string& own) {
  namespace fs = std::filesystem;
  const fs::path file(own);
  const fs::path folder = file.parent_path();
  // Example: for /r/versions/2.1/app the folder is /r/versions/2.1, whose parent is named
  // versions, so /r/current is examined.
  if (!file.is_absolute() || folder.parent_path().filename() != "versions") return own;
  const fs::path current = folder.parent_path().parent_path() / "current";
  std::error_code ec;
  if (!fs::is_symlink(current, ec)) return own;
  const fs::path target = fs::canonical(current, ec);
  // Both sides are resolved, so a current link that reaches the folder through other links still
  // matches; any error keeps the original path.
  if (ec || target != fs::canonical(folder, ec) || ec) return own;
  // In the example, this is /r/current/app.
  return (current / file.filename()).string();
}

}  // namespace brenvo::platform
