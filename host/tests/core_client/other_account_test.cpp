// The agent's socket served by a process of another user: the client must refuse it and
// write nothing. Needs root, to start that process under another uid.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "client_fixture.hpp"

namespace brenvo::core_client::testing {
namespace {

constexpr uid_t kNobody = 65534;

ssize_t read_retrying(int fd, void* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Runs in the forked child: only system calls from here on. Reports through `report`:
// 'R' once listening, then the number of bytes the client wrote ('E' on any failure).
[[noreturn]] void serve_as_nobody(const sockaddr_un& address, int report) {
  auto finish = [report](char code) {
    (void)::write(report, &code, 1);
    ::_exit(0);
  };
  if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 || ::geteuid() != kNobody) finish('E');
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (listener < 0) finish('E');
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 4) != 0) {
    finish('E');
  }
  const char ready = 'R';
  (void)::write(report, &ready, 1);
  pollfd wait_accept{listener, POLLIN, 0};
  if (::poll(&wait_accept, 1, 10000) != 1) finish('E');
  const int fd = ::accept(listener, nullptr, nullptr);
  if (fd < 0) finish('E');
  // Any byte at all is a fault; the end of the stream without one is the expected outcome.
  pollfd wait_data{fd, POLLIN, 0};
  if (::poll(&wait_data, 1, 10000) != 1) finish('E');
  char byte = 0;
  const ssize_t n = read_retrying(fd, &byte, 1);
  finish(n == 0 ? '0' : n > 0 ? '+' : 'E');
  ::_exit(0);
}

TEST_F(CoreClientTest, RefusesAnAgentOfAnotherUserAndWritesNothing) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to serve the socket as another user (uid 65534); not root";
  }
  write_token("secret-token");
  // The other user must be able to make its socket in the folder.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket_path();
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size());

  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    serve_as_nobody(address, report[1]);
  }
  ::close(report[1]);
  char code = 0;
  ASSERT_EQ(read_retrying(report[0], &code, 1), 1);
  ASSERT_EQ(code, 'R') << "the child could not listen as uid 65534";

  const std::uint64_t before = next_request_id_value();
  const auto got = request("status");
  EXPECT_EQ(error_of(got), kNotRunning);
  EXPECT_EQ(next_request_id_value(), before + 1);

  ASSERT_EQ(read_retrying(report[0], &code, 1), 1);
  EXPECT_EQ(code, '0') << "the client wrote to another user's socket";
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
}

}  // namespace
}  // namespace brenvo::core_client::testing
