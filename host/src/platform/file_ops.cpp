/*
 * Wraps single-path system calls so each failure comes back as the system's error text, and counts
 * or raises this process's open descriptors. The functions share no state and each call stands
 * alone. check_own_folder and foreign_owner_text together refuse paths that another user owns.
 */
#include "platform/file_ops.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os_error.hpp"

namespace brenvo::platform {

shared::Result<std::optional<FileInfo>> file_info(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // ENOTDIR also means nothing is there: a component of the path is not a folder, so the path
    // cannot exist.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<FileInfo>();
    return shared::fail(os_error_text(errno));
  }
  FileInfo info;
  // Only the permission, setuid, setgid and sticky bits are kept; the file type goes into the
  // flags below.
  info.mode = st.st_mode & 07777;
  info.owner = st.st_uid;
  info.is_socket = S_ISSOCK(st.st_mode);
  info.is_regular = S_ISREG(st.st_mode);
  info.is_folder = S_ISDIR(st.st_mode);
  info.is_link = S_ISLNK(st.st_mode);
  info.inode = st.st_ino;
  return std::optional<FileInfo>(info);
}

std::string foreign_owner_text(const std::string& path, uid_t owner) {
  return path + " belongs to another user (uid " + std::to_string(owner) + "); it is not used";
}

shared::Result<void> check_own_folder(const std::string& path) {
  const uid_t me = ::geteuid();
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0) {
    // A missing path passes the check.
    if (errno == ENOENT) return {};
    return shared::fail(os_error_text(errno));
  }
  if (link.st_uid != me) return shared::fail(foreign_owner_text(path, link.st_uid));
  // A folder itself, not a link to one: what it is was just read.
  if (S_ISDIR(link.st_mode)) return {};
  // A link was found: it is followed, and the target must also be this user's and be a folder.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return shared::fail(os_error_text(errno));
  if (st.st_uid != me) return shared::fail(foreign_owner_text(path, st.st_uid));
  if (!S_ISDIR(st.st_mode)) return shared::fail(os_error_text(ENOTDIR));
  return {};
}

shared::Result<void> remove_file(const std::string& path) {
  // ENOENT counts as success, so removing the same path twice does not fail.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return shared::fail(os_error_text(errno));
  return {};
}

shared::Result<void> set_file_mode(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0) return shared::fail(os_error_text(errno));
  return {};
}

shared::Result<void> rename_file(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return shared::fail(os_error_text(errno));
  return {};
}

shared::Result<void> link_file(const std::string& from, const std::string& to) {
  if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) {
    return shared::fail(os_error_text(errno));
  }
  return {};
}

void restrict_new_files_to_owner() {
  ::umask(077);
}

std::optional<std::uint64_t> open_descriptors_below(std::uint64_t limit) {
  // /proc/self/fd lists one entry per open descriptor; without /proc the count is unknown.
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return std::nullopt;
  // The listing holds its own descriptor while open, and that one is left out of the count.
  const int own = ::dirfd(listing);
  std::uint64_t open = 0;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the stream is this call's own
  while (const dirent* entry = ::readdir(listing)) {
    char* end = nullptr;
    const unsigned long long fd = std::strtoull(entry->d_name, &end, 10);
    // Entries such as "." and ".." are skipped because strtoull reads no digits from them or stops
    // before the end.
    if (end == entry->d_name || *end != '\0' || fd == static_cast<unsigned long long>(own)) {
      continue;
    }
    if (fd < limit) ++open;
  }
  ::closedir(listing);
  return open;
}

std::uint64_t raise_open_file_limit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
  if (lim.rlim_cur < lim.rlim_max) {
    rlimit want = lim;
    want.rlim_cur = lim.rlim_max;
    // An unlimited hard limit is still bounded by the kernel's nr_open; try halves of it.
    while (::setrlimit(RLIMIT_NOFILE, &want) != 0 && want.rlim_cur / 2 > lim.rlim_cur) {
      want.rlim_cur /= 2;
    }
    ::getrlimit(RLIMIT_NOFILE, &lim);
  }
  // An unlimited soft limit is reported as the largest 64-bit value.
  return lim.rlim_cur == RLIM_INFINITY ? UINT64_MAX : lim.rlim_cur;
}

}  // namespace brenvo::platform
