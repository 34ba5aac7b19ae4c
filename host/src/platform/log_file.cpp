/*
 * Appends timestamped lines to a per-user log file. Before each write it checks that the open file
 * is a regular file owned by this user, and it empties the file once it has grown past
 * kMaxLogBytes. utc_time_now formats the wall clock for the start of each line.
 */
#include "platform/log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/atomic_file.hpp"
#include "platform/clocks.hpp"
#include "platform/file_ops.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace brenvo::platform {
namespace {

std::string utc_time_now() {
  const std::int64_t ms = wall_clock_ms();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  // gmtime_r can fail for a time out of range; the line then starts with "-".
  if (::gmtime_r(&seconds, &parts) == nullptr) return "-";
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, n);
}

}  // namespace

shared::Result<void> append_log_line(const std::string& path, std::string_view line) {
  const auto slash = path.rfind('/');
  // A path with no slash, or one directly under the root, needs no folder made.
  if (slash != std::string::npos && slash > 0) {
    if (auto made = make_private_folder(path.substr(0, slash)); !made) return made;
  }
  // Non-blocking: a FIFO put in its place must not hold the program.
  UniqueFd fd(::open(path.c_str(),
                     O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (fd.get() < 0) return shared::fail(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return shared::fail(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return shared::fail(path + " is not a regular file");
  if (st.st_uid != ::geteuid()) return shared::fail(foreign_owner_text(path, st.st_uid));
  // With O_APPEND, writes after the truncation start at offset 0, so the file begins afresh.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxLogBytes && ::ftruncate(fd.get(), 0) != 0) {
    return shared::fail(os_error_text(errno));
  }
  std::string record = utc_time_now();
  record.push_back(' ');
  // Line breaks become spaces so that each message stays exactly one line of the file.
  for (const char c : line)
    record.push_back(c == '\n' || c == '\r' ? ' ' : c);
  record.push_back('\n');
  std::size_t done = 0;
  while (done < record.size()) {
    const ssize_t n = ::write(fd.get(), record.data() + done, record.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write would loop forever, so it is reported as EIO.
    if (n <= 0) return shared::fail(os_error_text(n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace brenvo::platform
