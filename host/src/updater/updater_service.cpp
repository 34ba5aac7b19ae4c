#include "updater/updater_service.hpp"

#include <sodium.h>

#include <filesystem>
#include <system_error>

#include "platform/paths.hpp"
#include "platform/private_file.hpp"
#include "platform/process.hpp"
#include "shared/text.hpp"
#include "updater/base64.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign_verify.hpp"

namespace brenvo::updater {
namespace {

namespace fs = std::filesystem;
using shared::fail;
using shared::Result;

// A folder only this user can enter, named at random so that nobody can prepare it.
Result<fs::path> make_private_folder(const std::string& parent) {
  [[maybe_unused]] static const int ready = sodium_init();
  const fs::path base = parent.empty() ? fs::path(platform::temp_folder()) : fs::path(parent);
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char random[8];
    randombytes_buf(random, sizeof random);
    char hex[sizeof random * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    const fs::path folder = base / (std::string("brenvo-update-") + hex);
    // Private from its creation, and never a folder or link that already exists.
    auto made = platform::create_private_folder(folder.string());
    if (made) return folder;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) {
      return fail("cannot create an update folder in " + base.string() + ": " + made.error().text);
    }
  }
  return fail("cannot create an update folder in " + base.string());
}

// Removes the work folder unless the installer was started from it.
class FolderGuard {
 public:
  explicit FolderGuard(fs::path folder) : folder_(std::move(folder)) {}
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;
  ~FolderGuard() {
    if (keep_) return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  void keep() { keep_ = true; }

 private:
  fs::path folder_;
  bool keep_ = false;
};

Result<MinisignSignature> decode_package_signature(const std::string& signature_base64) {
  auto text = decode_base64(shared::trim_white_space(signature_base64));
  if (!text) return fail("the package signature is not base64");
  if (!shared::is_valid_utf8(*text)) return fail("the package signature is not UTF-8");
  auto signature = read_minisign_signature(*text);
  if (!signature) return fail("the package signature: " + signature.error().text);
  return signature;
}

}  // namespace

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
  if (endpoints_error_) return *endpoints_error_;
  if (endpoints_.empty()) return fail("the updater has no endpoint");
  if (!comparator_) return fail("the updater has no version comparator");
  auto key = decode_trusted_key(key_text_);
  if (!key) return key.error();
  Updater updater;
  updater.settings_ = settings_;
  updater.environment_ = environment_;
  updater.key_ = key.value();
  updater.endpoint_ = endpoints_.front().href();
  updater.comparator_ = comparator_;
  return updater;
}

Result<std::optional<AvailableUpdate>> Updater::check() const {
  auto body = fetch_to_memory(endpoint_, environment_.limits.manifest, environment_.trust);
  if (!body) return body.error();
  auto manifest = parse_manifest(body.value(), environment_.platform);
  if (!manifest) return manifest.error();
  const auto current = normalize_version(environment_.running_version);
  if (!current) {
    return fail("the running version \"" + environment_.running_version +
                "\" is not a semantic version");
  }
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
  auto signature = decode_package_signature(update.signature);
  if (!signature) return signature.error();
  if (auto r = verify_trusted_comment(key_, signature.value()); !r) return r;
  if (settings_.signed_version_required) {
    const SignedFields fields = read_signed_fields(signature.value().trusted_comment);
    if (!fields.version) return fail("the package's signature does not name its version");
    if (!is_same_version(*fields.version, update.announced_version)) {
      return fail("the package's signature is for version " + *fields.version + ", not " +
                  update.announced_version);
    }
  }

  auto folder = make_private_folder(environment_.work_parent);
  if (!folder) return folder.error();
  FolderGuard guard(folder.value());

  const bool archive = is_tar_gz_package(update.package_url);
  const fs::path package = folder.value() / (archive ? "package.tar.gz" : "installer");
  if (auto r = fetch_to_file(update.package_url, package.string(), environment_.limits.package,
                             environment_.trust);
      !r) {
    return r;
  }
  if (auto r = verify_minisign_file(key_, signature.value(), package.string(),
                                    environment_.limits.package.max_bytes);
      !r) {
    return r;
  }

  std::string installer = package.string();
  std::error_code ec;
  if (archive) {
    const fs::path unpacked = folder.value() / "package";
    if (!fs::create_directory(unpacked, ec)) {
      return fail("cannot create " + unpacked.string() + ": " + ec.message());
    }
    auto program =
        unpack_installer(package.string(), unpacked.string(), environment_.limits.unpack);
    if (!program) return program.error();
    installer = program.value();
  } else {
    fs::permissions(package, fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::replace, ec);
    if (ec) return fail("cannot make the installer executable: " + ec.message());
  }

  std::string mode = "--";
  mode += settings_.install_mode;
  std::vector<std::string> arguments{std::move(mode)};
  arguments.insert(arguments.end(), environment_.program_arguments.begin(),
                   environment_.program_arguments.end());
  if (auto r = platform::start_detached(installer, arguments); !r) {
    return fail("cannot start the installer: " + r.error().text);
  }
  // The installer runs from the folder now; it is its to remove.
  guard.keep();
  if (environment_.cleanup) environment_.cleanup();
  if (environment_.exit_program) environment_.exit_program(0);
  return {};
}

}  // namespace brenvo::updater
