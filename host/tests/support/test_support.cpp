/*
 * Test helpers. FakeAgent listens on a Unix socket and serves each client on its own thread: it
 * reads one request up to a line feed, records it, writes the handler's reply and may hold the
 * connection open. A pipe written once by the destructor wakes every poll, so all threads end
 * before the socket file goes. EnvScope saves a variable before each change and restores all of
 * them at the end; TempFolder makes a unique folder and removes it even where a test took away
 * write rights.
 */
#include "support/test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace brenvo::testing {
namespace {

// Adds the current errno text, so it must be called right after the failing call, before errno
// changes.
[[noreturn]] void die(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));  // NOLINT(concurrency-mt-unsafe)
}

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE; after a short send, the loop sends
    // the rest.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the client went away; nothing to report
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

FakeAgent::FakeAgent(std::string path, Handler handler)
    : path_(std::move(path)), handler_(std::move(handler)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must keep a terminating zero, so a path exactly its size is refused too; the zeroed
  // address already holds that terminator.
  if (path_.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
  std::memcpy(address.sun_path, path_.c_str(), path_.size());
  ::unlink(path_.c_str());
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) die("socket");
  if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    die("bind " + path_);
  }
  if (::listen(listener_, 128) != 0) die("listen");
  // No one reads from the pipe's read end, so the one byte the destructor writes stays readable
  // for every thread that polls it.
  if (::pipe2(wake_, O_CLOEXEC) != 0) die("pipe");
  // The thread starts last, once every descriptor it uses exists.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeAgent::~FakeAgent() {
  const char stop = 's';
  (void)::write(wake_[1], &stop, 1);
  // The acceptor is joined before connections_ is walked, because only the acceptor adds to that
  // vector.
  acceptor_.join();
  for (auto& t : connections_)
    t.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  ::unlink(path_.c_str());
}

std::vector<std::string> FakeAgent::requests() const {
  std::lock_guard lock(mutex_);
  // Copies under the lock, because serving threads may still be appending.
  return requests_;
}

FakeAgent::Handler FakeAgent::always(std::string bytes) {
  return [bytes = std::move(bytes)](const std::string&) { return Reply{bytes}; };
}

void FakeAgent::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A wake byte ends the loop even when a client is also waiting.
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void FakeAgent::serve(int fd) {
  // Reads until the first line feed, or until the client stops sending.
  std::string line;
  char buffer[4096];
  // Stops only when the data read so far ends with a line feed, so a chunk holding a line feed in
  // the middle makes it keep reading.
  while (line.empty() || line.back() != '\n') {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno == EINTR) continue;
    if (fds[1].revents != 0) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // End of stream or an error ends the read; whatever arrived, even nothing, is still recorded
    // and answered.
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(line);
  }
  // The handler runs outside the lock.
  const Reply reply = handler_(line);
  write_all(fd, reply.bytes);
  if (reply.hang) {
    // Until the client closes its end or the agent stops.
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno == EINTR) continue;
      if (fds[1].revents != 0) break;
      // Anything the client sends now is read and dropped.
      if (::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
    }
  }
  ::close(fd);
}

// Tests change the environment only while no request is in flight.
// NOLINTBEGIN(concurrency-mt-unsafe)
EnvScope::~EnvScope() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    // Reverse order means a variable changed twice ends up with the value saved first, from before
    // this scope touched it.
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

void EnvScope::set(const char* name, const std::string& value) {
  remember(name);
  ::setenv(name, value.c_str(), 1);
}

void EnvScope::unset(const char* name) {
  remember(name);
  ::unsetenv(name);
}

void EnvScope::remember(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable is kept as nullopt, so the destructor unsets it rather than setting it
  // empty.
  saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

// NOLINTEND(concurrency-mt-unsafe)

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "brenvo-test-XXXXXX").string();
  // mkdtemp rewrites the X's in place, so pattern becomes the folder's path.
  if (::mkdtemp(pattern.data()) == nullptr) die("mkdtemp");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Folders that a test made read-only must still go.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Links are skipped, so rights are added only to folders inside this tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  // The top folder too, in case a test made it read-only.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void TempFolder::write(const std::string& name, const std::string& content) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out << content;
  // A failed open or write shows up as a failed flush.
  if (!out.flush()) throw std::runtime_error("cannot write " + file(name));
}

}  // namespace brenvo::testing
