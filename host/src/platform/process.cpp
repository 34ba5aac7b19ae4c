#include "platform/process.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"

extern char** environ;  // NOLINT: the process environment

namespace brenvo::platform {
namespace {

// Only async-signal-safe calls from here on: the caller may have other threads.
[[noreturn]] void run_grandchild(const char* path, char* const* argv, int report_fd,
                                 int handed_fd) {
  ::setsid();
  sigset_t none;
  sigemptyset(&none);
  // NOLINTBEGIN(concurrency-mt-unsafe): the grandchild has one thread
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  // NOLINTEND(concurrency-mt-unsafe)
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    if (null_fd > 2) ::close(null_fd);
  }
  // Nothing of ours beyond the three streams and the handed descriptor reaches the program.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  if (handed_fd == 3) {
    ::fcntl(3, F_SETFD, 0);
  } else if (handed_fd > 2) {
    // The report pipe must not be the descriptor that the handed one takes over.
    if (report_fd == 3) report_fd = ::fcntl(report_fd, F_DUPFD_CLOEXEC, 4);
    ::dup2(handed_fd, 3);  // the copy is not closed on exec
  }
  ::execve(path, argv, environ);
  const int err = errno;
  [[maybe_unused]] auto n = ::write(report_fd, &err, sizeof err);
  ::_exit(127);
}

}  // namespace

shared::Result<void> start_detached(const std::string& path, const std::vector<std::string>& args,
                                    int handed_fd) {
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(path);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(owned.size() + 1);
  for (auto& a : owned)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  // The grandchild reports a failed exec through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return shared::fail(os_error_text(errno));

  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return shared::fail(os_error_text(err));
  }
  if (child == 0) {
    ::close(report[0]);
    const pid_t grandchild = ::fork();
    if (grandchild < 0) {
      const int err = errno;
      [[maybe_unused]] auto n = ::write(report[1], &err, sizeof err);
      ::_exit(127);
    }
    if (grandchild == 0) run_grandchild(path.c_str(), argv.data(), report[1], handed_fd);
    // The grandchild is handed to init at once, so nobody needs to reap it.
    ::_exit(0);
  }
  ::close(report[1]);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t got = 0;
  do {
    got = ::read(report[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof err)) return shared::fail(os_error_text(err));
  return {};
}

}  // namespace brenvo::platform
