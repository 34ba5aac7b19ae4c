#pragma once
// The updater's private work folders, brenvo-update-<16 hex digits> in the temporary folder.
// An update holds the lock file `lock` inside its folder from just after making it until its
// installer has ended (the installer inherits the lock as its descriptor 3), so a folder
// whose lock nobody holds was left by an update that was cut off, and a later one removes it.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/file_lock.hpp"
#include "shared/error.hpp"

namespace brenvo::updater {

class WorkFolder {
 public:
  // A new folder of mode 0700 under `parent` (the temporary folder when empty), named at
  // random so that nobody can prepare it, with its lock taken.
  static shared::Result<WorkFolder> create(const std::string& parent);

  WorkFolder(WorkFolder&& other) noexcept
      : path_(std::move(other.path_)),
        lock_(std::move(other.lock_)),
        handed_over_(std::exchange(other.handed_over_, true)) {}
  WorkFolder& operator=(WorkFolder&&) = delete;
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  // Removes the folder unless an installer took it over; the lock goes after it.
  ~WorkFolder();

  const std::filesystem::path& path() const { return path_; }
  // The descriptor that holds the lock, for the installer to inherit.
  int lock_descriptor() const { return lock_.descriptor(); }
  // The installer started from the folder: it is its to remove.
  void hand_over() { handed_over_ = true; }

 private:
  WorkFolder(std::filesystem::path path, platform::FileLock lock)
      : path_(std::move(path)), lock_(std::move(lock)) {}
  std::filesystem::path path_;
  platform::FileLock lock_;
  bool handed_over_ = false;
};

// Removes this user's work folders under `parent` (the temporary folder when empty) whose lock
// no running update holds; what it cannot remove, or does not own, it leaves.
void remove_abandoned_work_folders(const std::string& parent);

}  // namespace brenvo::updater
