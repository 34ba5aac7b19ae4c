#pragma once
// The updater service: for one trusted key, it fetches the release manifest, asks the
// version comparator whether the announced release is newer, and downloads, verifies and
// starts the release's installer. All calls block on the network; run them off the event loop.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/built_in_config.hpp"
#include "shared/error.hpp"
#include "updater/https_fetch.hpp"
#include "updater/minisign_reader.hpp"
#include "updater/package.hpp"
#include "updater/semver.hpp"
#include "updater/trust_policy.hpp"
#include "url/url.hpp"

namespace brenvo::updater {

// The service's settings, as the built-in configuration holds them: whether insecure
// transport is allowed, the endpoints, the public key, whether the signature must name the
// version, and the install mode (the installer's first argument is "--" + it). Their texts
// must outlive the updater; the built-in configuration's are static.
using UpdaterPluginSettings = config::UpdaterPluginSettings;

struct UpdateLimits {
  FetchLimits manifest{.max_bytes = 1 << 20,
                       .connect_timeout_seconds = 20,
                       .total_timeout_seconds = 60,
                       .low_speed_bytes = 1,
                       .low_speed_seconds = 30};
  FetchLimits package{.max_bytes = 1ULL << 30,
                      .connect_timeout_seconds = 20,
                      .total_timeout_seconds = 30L * 60,
                      .low_speed_bytes = 1024,
                      .low_speed_seconds = 60};
  UnpackLimits unpack{};
};

// What the program hands the service when it is set up.
struct UpdaterEnvironment {
  std::string running_version;                 // "0.2.1"
  std::vector<std::string> program_arguments;  // the program's own, after its name
  std::function<void()> cleanup;               // the shell's clean-up, before the end
  std::function<void(int)> exit_program;       // ends the program with this code
  std::string platform;                        // the manifest's platform key
  std::string work_parent;                     // where private work folders are made
  TlsTrust trust;
  UpdateLimits limits;
};

using VersionComparator = std::function<bool(const SemVer& current, const SemVer& announced)>;

class Updater {
 public:
  // Fetches the manifest and this platform's release; nullopt when the comparator says the
  // announced release is not newer. First removes the work folders that updates which were cut
  // off left behind.
  shared::Result<std::optional<AvailableUpdate>> check() const;

  // Downloads the package into a private folder, verifies its signature with the key and its
  // signed version against the announced one, unpacks it when it is an archive, starts the
  // installer detached with "--passive" and the program's arguments (a script through the
  // interpreter of its "#!" line, so that a work folder mounted noexec does not stop it; the
  // folder's lock as its descriptor 3, to hold while it runs), then runs the clean-up
  // hook and the exit hook with 0. Any failure before the start removes the folder and comes
  // back as a text. Returns success only when the exit hook returned.
  shared::Result<void> download_and_install(const AvailableUpdate& update) const;

 private:
  friend class UpdaterBuilder;
  UpdaterPluginSettings settings_;
  UpdaterEnvironment environment_;
  MinisignPublicKey key_;
  std::string endpoint_;
  VersionComparator comparator_;
};

// Sets an updater up step by step, as the command does: key, endpoints, comparator, build.
// It starts from the settings' key and endpoints; the steps replace them.
class UpdaterBuilder {
 public:
  UpdaterBuilder(UpdaterPluginSettings settings, UpdaterEnvironment environment);

  void set_public_key(std::string key_text);
  // Refuses an endpoint that is not https unless the settings allow insecure transport, and
  // any list that is not exactly one endpoint.
  shared::Result<void> set_endpoints(const std::vector<url::Url>& endpoints);
  void set_version_comparator(VersionComparator comparator);
  // Fails when the key is not a minisign public key or a step is missing.
  shared::Result<Updater> build() const;

 private:
  UpdaterPluginSettings settings_;
  UpdaterEnvironment environment_;
  std::string key_text_;
  std::vector<url::Url> endpoints_;
  std::optional<shared::ErrorText> endpoints_error_;  // the settings' endpoints, when unusable
  VersionComparator comparator_;
};

}  // namespace brenvo::updater
