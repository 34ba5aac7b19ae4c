#include "updater/work_folder.hpp"

#include <sodium.h>
#include <unistd.h>

#include <string_view>
#include <system_error>

#include "platform/file_ops.hpp"
#include "platform/paths.hpp"
#include "platform/private_file.hpp"
#include "shared/sodium_ready.hpp"

namespace brenvo::updater {
namespace {

namespace fs = std::filesystem;
using shared::fail;
using shared::Result;

constexpr std::string_view kPrefix = "brenvo-update-";
constexpr std::size_t kRandomBytes = 8;
constexpr const char* kLockName = "lock";

fs::path base_of(const std::string& parent) {
  return parent.empty() ? fs::path(platform::temp_folder()) : fs::path(parent);
}

bool is_work_folder_name(std::string_view name) {
  if (!name.starts_with(kPrefix)) return false;
  name.remove_prefix(kPrefix.size());
  if (name.size() != kRandomBytes * 2) return false;
  for (const char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

Result<WorkFolder> WorkFolder::create(const std::string& parent) {
  if (auto ready = shared::sodium_ready(); !ready) return ready.error();
  const fs::path base = base_of(parent);
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char random[kRandomBytes];
    randombytes_buf(random, sizeof random);
    char hex[sizeof random * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    const fs::path folder = base / (std::string(kPrefix) + hex);
    // Private from its creation, and never a folder or link that already exists.
    auto made = platform::create_private_folder(folder.string());
    if (!made) {
      std::error_code ec;
      if (fs::exists(fs::symlink_status(folder, ec))) continue;
      return fail("cannot create an update folder in " + base.string() + ": " + made.error().text);
    }
    auto lock = platform::FileLock::try_lock((folder / kLockName).string());
    if (!lock) {
      std::error_code ec;
      // Gone already: a clean-up took it before its lock was made.
      if (!fs::exists(fs::symlink_status(folder, ec))) continue;
      fs::remove_all(folder, ec);
      return fail("cannot lock the update folder " + folder.string() + ": " + lock.error().text);
    }
    if (lock.value()) return WorkFolder(folder, std::move(*lock.value()));
    // A clean-up that found the new folder first holds its lock and removes it: try another.
  }
  return fail("cannot create an update folder in " + base.string());
}

WorkFolder::~WorkFolder() {
  if (handed_over_ || path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void remove_abandoned_work_folders(const std::string& parent) {
  const fs::path base = base_of(parent);
  const uid_t me = ::geteuid();
  // The increment that reports its error instead of throwing: a folder that cannot be read on
  // ends the clean-up, which is only a tidy-up, where it stands.
  std::error_code ec;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    if (!is_work_folder_name(name)) continue;
    // Only a real folder of this user; a link in its place is not followed.
    auto info = platform::file_info(entry.path().string());
    if (!info || !info.value() || !info.value()->is_folder || info.value()->owner != me) continue;
    // Held by a running update or its installer: theirs. Taken here: removed while held, so
    // that no update can start to use it meanwhile.
    auto lock = platform::FileLock::try_lock((entry.path() / kLockName).string());
    if (!lock || !lock.value()) continue;
    std::error_code removed;
    fs::remove_all(entry.path(), removed);
  }
}

}  // namespace brenvo::updater
