/*
 * Replaces files so a crash leaves old or new content, by writing a randomly named sibling,
 * syncing it and renaming it over the target; alongside are the guarded reads, leftover cleanup
 * and folder creation. The temporary name is the path plus ".tmp-" plus twelve hex digits, and
 * remove_atomic_write_leftovers matches exactly that shape, so the two must change together.
 * read_own_file and make_private_folder check type and owner on the opened descriptor rather than
 * on the path.
 */
#include "platform/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <sodium.h>
#include "platform/file_ops.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"
#include "shared/hex.hpp"
#include "shared/sodium_ready.hpp"

namespace brenvo::platform {
namespace {

// Must be called right after the failing call, before anything else can overwrite errno.
shared::ErrorText last_error() {
  return shared::fail(os_error_text(errno));
}

// Six random bytes written as hex, shared by the writer and the leftover scan.
constexpr std::size_t kNonceDigits = 12;

// "a/b" gives "a", "b" gives ".", "/b" gives "/".
std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

shared::Result<void> write_file_atomically(const std::string& path, std::string_view content,
                                           mode_t mode) {
  // randombytes_buf needs libsodium initialised first.
  if (auto ready = shared::sodium_ready(); !ready) return ready;
  unsigned char nonce[6];
  randombytes_buf(nonce, sizeof nonce);
  std::string tmp = path + ".tmp-";
  static_assert(sizeof nonce * 2 == kNonceDigits);
  tmp += shared::hex_of(nonce);
  // O_EXCL refuses any existing name, a link included, so an existing file or link is never
  // written through.
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (fd.get() < 0) return last_error();
  // Removes the temporary file on every failure after its creation, so only an interrupted process
  // leaves one behind.
  auto abandon = [&](int err) {
    ::unlink(tmp.c_str());
    return shared::fail(os_error_text(err));
  };
  // The mode given to open is reduced by the umask; fchmod sets it exactly.
  if (::fchmod(fd.get(), mode) != 0) return abandon(errno);
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    // A write that makes no progress counts as EIO, so the loop cannot spin.
    if (n == 0) return abandon(EIO);
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete content.
  if (::fsync(fd.get()) != 0) return abandon(errno);
  // release hands the descriptor to close so UniqueFd does not close it again; a close error can
  // report a failed write.
  if (::close(fd.release()) != 0) return abandon(errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return abandon(errno);
  // Syncing the folder makes the rename durable; its failure is ignored, as the new content is
  // already in place.
  UniqueFd dir(::open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

shared::Result<std::string> read_whole_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  std::string out;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

shared::Result<std::string> read_own_file(const std::string& path, std::size_t max_bytes,
                                          mode_t* mode) {
  // O_NOFOLLOW makes a link fail with ELOOP; O_NONBLOCK keeps a FIFO from waiting for a writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return last_error();
  // Opened without waiting for a writer; what it is, is read from the descriptor itself.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return last_error();
  if (!S_ISREG(st.st_mode)) return shared::fail("not a regular file");
  if (st.st_uid != ::geteuid()) return shared::fail(foreign_owner_text(path, st.st_uid));
  const auto too_long = [&] {
    return shared::fail("larger than " + std::to_string(max_bytes) + " bytes");
  };
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_long();
  if (mode != nullptr) *mode = st.st_mode & 07777;
  // The size may change while the file is read: the bound holds for what is read.
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[8192];
  for (;;) {
    // At most one byte past the bound is read: with max 10 and 10 read, room is 1, and any byte
    // then read exceeds the bound.
    const std::size_t room = max_bytes - out.size() + 1;
    const ssize_t n = ::read(fd.get(), buffer, std::min(room, sizeof buffer));
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > max_bytes) return too_long();
  }
}

void remove_atomic_write_leftovers(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string folder = parent_of(path);
  // For "dir/state" the prefix is "state.tmp-"; a name matches only with exactly twelve characters
  // of 0-9a-f after it.
  const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp-";
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return;
  // fdopendir takes a duplicate, so dir stays open for fstatat and unlinkat while closedir closes
  // only the copy.
  DIR* listing = ::fdopendir(::dup(dir.get()));
  if (listing == nullptr) return;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the stream is this call's own
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (name.size() != prefix.size() + kNonceDigits || !name.starts_with(prefix)) continue;
    if (name.substr(prefix.size()).find_first_not_of("0123456789abcdef") != std::string::npos) {
      continue;
    }
    struct stat st {};
    // Looked up relative to the opened folder without following links; only regular files of this
    // user are unlinked.
    if (::fstatat(dir.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    ::unlinkat(dir.get(), entry->d_name, 0);
  }
  ::closedir(listing);
}

shared::Result<void> make_folders(const std::string& path, mode_t mode) {
  if (path.empty()) return {};
  // Each prefix ending before a slash is made, then the whole path: "a/b/c" tries "a", "a/b",
  // "a/b/c"; starting at 1 skips an empty name for a leading slash.
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    // Trailing slashes make the component before them the last, so "a/b/" gives "a/b" the
    // requested mode; parents get 0755.
    const bool last = pos == path.size() || path.find_first_not_of('/', pos) == std::string::npos;
    // EEXIST is accepted for any component; the stat below catches a last component that is not a
    // folder.
    if (::mkdir(part.c_str(), last ? mode : 0755) != 0 && errno != EEXIST) return last_error();
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return last_error();
  if (!S_ISDIR(st.st_mode)) return shared::fail(os_error_text(ENOTDIR));
  return {};
}

shared::Result<void> make_private_folder(const std::string& path) {
  if (auto made = make_folders(path, 0700); !made) return made;
  if (auto own = check_own_folder(path); !own) return own;
  // The mode is changed through the opened folder, so a swap after the check cannot
  // redirect it.
  UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return last_error();
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) return last_error();
  // Ownership is checked again on the descriptor, since the path could have been replaced after
  // check_own_folder.
  if (st.st_uid != ::geteuid()) return shared::fail(foreign_owner_text(path, st.st_uid));
  // fchmod runs only when the bits differ, so an already private folder is left untouched.
  if ((st.st_mode & 07777) != 0700 && ::fchmod(dir.get(), 0700) != 0) return last_error();
  return {};
}

}  // namespace brenvo::platform
