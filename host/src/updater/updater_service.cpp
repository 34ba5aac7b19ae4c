/*
 * Builds and runs the updater for one key: UpdaterBuilder collects settings, endpoints, key text
 * and comparator, and build turns them into an Updater after decoding the key. Updater::check
 * tidies abandoned work folders, fetches and parses the manifest for the platform and asks the
 * comparator whether the release is newer. download_and_install checks the signature's trusted
 * comment, fetches the package into a locked WorkFolder, verifies it, unpacks it or marks it
 * executable, and starts the installer detached before calling the clean-up and exit hooks.
 * Failures carry causes such as server, badSignature, damaged or rollback.
 */
#include "updater/updater_service.hpp"

#include <filesystem>
#include <system_error>

#include "platform/process.hpp"
#include "updater/installer_command.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign_verify.hpp"
#include "updater/work_folder.hpp"

namespace brenvo::updater {
namespace {

namespace fs = std::filesystem;
using shared::fail;
using shared::Result;
using shared::with_cause;

}  // namespace

// An unusable settings endpoint is not reported here but kept in endpoints_error_ for build; a
// later successful set_endpoints clears it. Parsing stops at the first bad endpoint, leaving
// endpoints_ empty.
UpdaterBuilder::UpdaterBuilder(UpdaterPluginSettings settings, UpdaterEnvironment environment)
    : settings_(settings), environment_(std::move(environment)), key_text_(settings.public_key) {
  std::vector<url::Url> endpoints;
  for (const std::string_view text : settings_.endpoints) {
    auto endpoint = url::parse_url(text);
    if (!endpoint) {
      endpoints_error_ = fail("the update endpoint " + std::string(text) +
                              " is not valid: " + endpoint.error().text);
      return;
    }
    endpoints.push_back(std::move(endpoint).value());
  }
  if (auto r = set_endpoints(endpoints); !r) endpoints_error_ = r.error();
}

void UpdaterBuilder::set_public_key(std::string key_text) {
  key_text_ = std::move(key_text);
}

Result<void> UpdaterBuilder::set_endpoints(const std::vector<url::Url>& endpoints) {
  // A list of zero or two endpoints is refused before any scheme is looked at; on any refusal
  // endpoints_ and endpoints_error_ stay as they were.
  if (endpoints.size() != 1) return fail("the updater takes exactly one endpoint");
  for (const auto& endpoint : endpoints) {
    if (endpoint.scheme() != "https" && !settings_.dangerous_insecure_transport) {
      return fail("the update endpoint " + endpoint.href() +
                  " is not https, and insecure transport is not allowed");
    }
  }
  endpoints_ = endpoints;
  endpoints_error_.reset();
  return {};
}

void UpdaterBuilder::set_version_comparator(VersionComparator comparator) {
  comparator_ = std::move(comparator);
}

Result<Updater> UpdaterBuilder::build() const {
  // Checks run in this order, so an endpoint error is reported before a missing comparator or an
  // undecodable key.
  if (endpoints_error_) return *endpoints_error_;
  if (endpoints_.empty()) return fail("the updater has no endpoint");
  if (!comparator_) return fail("the updater has no version comparator");
  auto key = decode_trusted_key(key_text_);
  if (!key) return key.error();
  Updater updater;
  updater.settings_ = settings_;
  updater.environment_ = environment_;
  updater.key_ = key.value();
  // Only the endpoint's href is kept; set_endpoints admits exactly one.
  updater.endpoint_ = endpoints_.front().href();
  updater.comparator_ = comparator_;
  return updater;
}

Result<std::optional<AvailableUpdate>> Updater::check() const {
  // What updates that were cut off left behind goes first; each may be as large as a package
  // and its unpacked files.
  remove_abandoned_work_folders(environment_.work_parent);
  // The fetch is bounded by the manifest limits, 1 MiB by default; its tooLarge cause is remapped
  // below.
  auto body = fetch_to_memory(endpoint_, environment_.limits.manifest, environment_.trust);
  if (!body) {
    shared::ErrorText error = body.error();
    // A manifest too large is the server's fault, not the user's.
    if (error.cause == "tooLarge") error.cause = "server";
    return error;
  }
  auto manifest = parse_manifest(body.value(), environment_.platform);
  // A manifest that does not parse for this platform is reported with cause server.
  if (!manifest) return with_cause("server", manifest.error());
  const auto current = normalize_version(environment_.running_version);
  if (!current) {
    return fail("the running version \"" + environment_.running_version +
                "\" is not a semantic version");
  }
  // Both versions reach the comparator as SemVer; when it answers false the result is an empty
  // optional, not an error.
  if (!comparator_(*current, manifest.value().version)) return std::optional<AvailableUpdate>{};

  AvailableUpdate update;
  update.announced_version = to_canonical_text(manifest.value().version);
  update.current_version = to_canonical_text(*current);
  update.signature = manifest.value().signature;
  update.notes = manifest.value().notes;
  update.package_url = manifest.value().url;
  return std::optional<AvailableUpdate>(std::move(update));
}

Result<void> Updater::download_and_install(const AvailableUpdate& update) const {
  // What the signature says is checked before a byte of the package is fetched.
  auto signature = decode_minisign_signature(update.signature, "the package signature");
  // An unreadable signature is badSignature; one whose trusted comment does not verify under key_
  // is damaged.
  if (!signature) return with_cause("badSignature", signature.error());
  if (auto r = verify_trusted_comment(key_, signature.value()); !r) {
    return with_cause("damaged", r.error());
  }
  // With signed_version_required, the version named in the trusted comment must match the
  // announced one by is_same_version; a mismatch, e.g. a signature for 0.2.0 served as 0.3.0, is
  // reported as rollback.
  if (settings_.signed_version_required) {
    const SignedFields fields = read_signed_fields(signature.value().trusted_comment);
    if (!fields.version) {
      return with_cause("badSignature", fail("the package's signature does not name its version"));
    }
    if (!is_same_version(*fields.version, update.announced_version)) {
      return with_cause("rollback", fail("the package's signature is for version " +
                                         *fields.version + ", not " + update.announced_version));
    }
  }

  // From here each early return destroys folder, which removes it with any partial download; only
  // hand_over below keeps it.
  auto made = WorkFolder::create(environment_.work_parent);
  if (!made) return made.error();
  WorkFolder folder = std::move(made).value();

  const bool archive = is_tar_gz_package(update.package_url);
  // A package URL that is_tar_gz_package accepts is fetched as package.tar.gz and unpacked;
  // anything else is taken as the installer itself.
  const fs::path package = folder.path() / (archive ? "package.tar.gz" : "installer");
  if (auto r = fetch_to_file(update.package_url, package.string(), environment_.limits.package,
                             environment_.trust);
      !r) {
    return r;
  }
  // The downloaded file is checked against the signature already decoded, reading at most the
  // package limit.
  if (auto r = verify_minisign_file(key_, signature.value(), package.string(),
                                    environment_.limits.package.max_bytes);
      !r) {
    return with_cause("damaged", r.error());
  }

  std::string installer = package.string();
  std::error_code ec;
  if (archive) {
    const fs::path unpacked = folder.path() / "package";
    if (!fs::create_directory(unpacked, ec)) {
      return fail("cannot create " + unpacked.string() + ": " + ec.message());
    }
    auto program =
        unpack_installer(package.string(), unpacked.string(), environment_.limits.unpack);
    if (!program) return with_cause("damaged", program.error());
    installer = program.value();
  } else {
    // replace sets exactly owner read and execute, mode 0500, so the installer file is no longer
    // writable.
    fs::permissions(package, fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::replace, ec);
    if (ec) return fail("cannot make the installer executable: " + ec.message());
  }

  // The first argument is "--" followed by install_mode, e.g. "--passive", ahead of the program's
  // own arguments.
  std::string mode = "--";
  mode += settings_.install_mode;
  std::vector<std::string> arguments{std::move(mode)};
  arguments.insert(arguments.end(), environment_.program_arguments.begin(),
                   environment_.program_arguments.end());
  auto command = installer_command(installer, arguments);
  if (!command) return fail("cannot start the installer: " + command.error().text);
  // The installer holds the folder's lock from here on, as its descriptor 3.
  if (auto r = platform::start_detached(command.value().program, command.value().arguments,
                                        folder.lock_descriptor());
      !r) {
    return fail("cannot start the installer: " + r.error().text);
  }
  // The installer runs from the folder now; it is its to remove.
  folder.hand_over();
  // The clean-up runs before the exit hook, and success is returned only if exit_program comes
  // back.
  if (environment_.cleanup) environment_.cleanup();
  if (environment_.exit_program) environment_.exit_program(0);
  return {};
}

}  // namespace brenvo::updater
