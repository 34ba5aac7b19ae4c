#pragma once
// The two host commands of the updater: check_update and install_update. Each runs as a task
// of the program's asynchronous runtime; the network work runs on a thread of its own, so
// neither the event loop nor the runtime's workers wait on it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "shared/error.hpp"
#include "updater/install_kind.hpp"
#include "updater/update_build_settings.hpp"
#include "updater/updater_service.hpp"

namespace brenvo::updater {

// Everything the commands take from the program. The defaults are the build's: the updater's
// settings, its one endpoint and its keys from the built-in configuration; the dispatcher
// fills in the rest.
struct UpdateContext {
  std::string running_version;         // the package version, "0.2.1"
  std::optional<std::string> channel;  // build_info_value()'s "channel"; nullopt answers null
  UpdaterPluginSettings settings = config::built_in_config().updater;
  std::string endpoint{settings.endpoints.empty() ? std::string_view() : settings.endpoints[0]};
  std::string key_text{settings.public_key};  // the trusted keys, comma-separated
  std::uint64_t build_time = kBuildTime;
  std::vector<std::string> program_arguments;  // handed on to the installer
  std::function<void()> cleanup;               // the window shell's clean-up
  std::function<void(int)> exit_program;       // ends the program with the given code
  // How this copy was installed: only the archive kind updates itself, from the manifest's
  // release for `platform`; the program fills in the kind its file is marked with.
  InstallKind install_kind = InstallKind::archive;
  std::string platform{kUpdatePlatform};
  std::string work_parent;  // empty: the temporary folder
  UpdateLimits limits{};
};

// An updater for one trusted key, set up from the context.
shared::Result<Updater> make_updater(const UpdateContext& context, const std::string& key);

// The commands' work, blocking. check_update answers an UpdateCheckResult object:
// {"available": false, "channel": …} or {"available": true, "channel": …, "notes": …,
// "version": …}. install_update gives success only once the installer has started and the
// exit hook has returned: the program is then ending and the page gets no answer. While one
// install_update runs, another is answered at once with error.update.inProgress.
// A failure whose cause the user can meet (a full disk, an unreachable server, another key, a
// rollback…) reads as a sentence in the current language, then the technical text.
shared::Result<nlohmann::json> check_update_blocking(const UpdateContext& context);
shared::Result<void> install_update_blocking(const UpdateContext& context);

// The same as tasks: co_spawn them on the runtime. The context is taken by value, since the
// task may outlive the caller's copy.
asio::awaitable<shared::Result<nlohmann::json>> check_update(UpdateContext context);
asio::awaitable<shared::Result<void>> install_update(UpdateContext context);

}  // namespace brenvo::updater
