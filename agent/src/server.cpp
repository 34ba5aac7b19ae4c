#include "server.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "platform/agent_reason.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_socket.hpp"
#include "platform/os_error.hpp"
#include "platform/peer.hpp"
#include "platform/unique_fd.hpp"
#include "request.hpp"
#include "state_file.hpp"
#include "token.hpp"

namespace brenvo::agent {
namespace {

using asio::awaitable;
using asio::use_awaitable;
using asio::local::stream_protocol;
using namespace asio::experimental::awaitable_operators;
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

void report(const std::string& text) {
  std::fprintf(stderr, "quor-core: %s\n", text.c_str());
}

// A problem that a check meets again and again is reported once, and again only after it
// went away or changed: standard error is not flooded every few seconds.
class ReportedOnce {
 public:
  void report(const std::string& text) {
    if (text == last_) return;
    last_ = text;
    agent::report(text);
  }
  void clear() { last_.clear(); }

 private:
  std::string last_;
};

// Writes snapshots of the state on a thread of its own. Saves that queue up while a write
// runs are folded into one write of the newest snapshot, so a burst costs a few fsyncs.
// A text already on disk is not written again; a write that failed is tried again by the
// next save, never answered from the failure.
class StateSaver {
 public:
  // Writes only while `folder_lock` (when given) is held at its path: a folder that another
  // agent has taken holds that one's state.
  StateSaver(std::string path, const HeldLock* folder_lock)
      : path_(std::move(path)),
        folder_lock_(folder_lock),
        guard_(asio::make_work_guard(writer_)),
        thread_([this] { writer_.run(); }) {}
  StateSaver(const StateSaver&) = delete;
  StateSaver& operator=(const StateSaver&) = delete;
  ~StateSaver() { finish(); }

  // Lets the writes asked for so far end and waits for them. Called before the serving
  // loop goes away: a write that ends hands its result to that loop.
  void finish() {
    guard_.reset();
    if (thread_.joinable()) thread_.join();
  }

  // The file holds `text` (read or written before serving began).
  void known(std::string text) {
    std::lock_guard lock(mu_);
    on_disk_ = std::move(text);
  }

  // The file may no longer hold what was written: its folder was made anew.
  void forget_what_is_on_disk() {
    std::lock_guard lock(mu_);
    on_disk_.reset();
  }

  // Called on the serving thread; completes once `text`, or a newer snapshot, is on disk.
  awaitable<shared::Result<void>> save(std::string text) {
    std::uint64_t mine = 0;
    {
      std::lock_guard lock(mu_);
      const bool pending = queued_ > written_;
      if (!pending && on_disk_ && *on_disk_ == text) co_return shared::Result<void>{};
      if (pending && text == latest_) {
        mine = queued_;
      } else {
        mine = ++queued_;
        latest_ = std::move(text);
      }
    }
    co_return co_await asio::co_spawn(
        writer_, [this, mine]() -> awaitable<shared::Result<void>> { co_return write_up_to(mine); },
        use_awaitable);
  }

 private:
  shared::Result<void> write_up_to(std::uint64_t mine) {
    std::string text;
    std::uint64_t seq = 0;
    {
      std::lock_guard lock(mu_);
      if (written_ >= mine) return last_result_;
      seq = queued_;
      text = latest_;
    }
    auto result = folder_lock_ == nullptr || folder_lock_->held_at_path()
                      ? platform::write_file_atomically(path_, text, 0600)
                      : shared::fail("the data folder is not this agent's any more");
    if (!result) report("could not save the state: " + result.error().text);
    std::lock_guard lock(mu_);
    written_ = seq;
    last_result_ = result;
    if (result) on_disk_ = std::move(text);
    return result;
  }

  std::string path_;
  const HeldLock* folder_lock_;
  asio::io_context writer_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::thread thread_;
  std::mutex mu_;
  std::uint64_t queued_ = 0;
  std::uint64_t written_ = 0;
  std::string latest_;
  std::optional<std::string> on_disk_;  // what the file is known to hold
  shared::Result<void> last_result_;
};

class Server {
 public:
  Server(AgentCore& core, Clocks& clocks, std::string token, ServerOptions options)
      : core_(core),
        clocks_(clocks),
        token_(std::move(token)),
        options_(std::move(options)),
        saver_(options_.state_path, options_.data_lock),
        signals_(io_, SIGTERM, SIGINT, SIGHUP) {
    // A quit from the terminal stops the agent as the others do, without a core dump.
    signals_.add(SIGQUIT);
  }

  shared::Result<void> run() {
    if (auto bound = bind(); !bound) return bound;
    // Counted once the loop holds what it keeps (its socket, timers, signal pipe).
    max_connections_ = options_.max_connections;
    if (options_.descriptor_limit > 0) {
      constexpr std::uint64_t kAssumedHeld = 32;  // when the system does not say
      const std::uint64_t held =
          platform::open_descriptors_below(options_.descriptor_limit).value_or(kAssumedHeld);
      max_connections_ =
          std::min(max_connections_, connection_cap(options_.descriptor_limit, held));
    }
    if (options_.before_first_save) options_.before_first_save();
    // The state as it stands at start (a repaired or new file) is on disk before serving;
    // a file that already holds it is left alone.
    saved_revision_ = core_.revision();
    std::string text = shared::to_compact_json(core_.save());
    auto current = platform::read_own_file(options_.state_path, kMaxStateFileBytes);
    bool on_disk = current && current.value() == text;
    if (!on_disk) {
      auto w = platform::write_file_atomically(options_.state_path, text, 0600);
      on_disk = w.ok();
      if (!on_disk) report("could not save the state: " + w.error().text);
    }
    if (on_disk) saver_.known(std::move(text));
    signals_.async_wait([this](const asio::error_code& ec, int) {
      if (!ec) asio::co_spawn(io_, shut_down(), asio::detached);
    });
    asio::co_spawn(io_, ticker(), asio::detached);
    asio::co_spawn(io_, self_check(), asio::detached);
    io_.run();
    // A change read while the last save was on its way may still be writing.
    saver_.finish();
    return {};
  }

 private:
  shared::Result<void> bind() {
    if (options_.socket_path.size() >= sizeof(sockaddr_un::sun_path)) {
      return shared::fail("cannot serve " + options_.socket_path + ": " +
                          platform::os_error_text(ENAMETOOLONG));
    }
    auto info = platform::file_info(options_.socket_path);
    if (!info) return info.error();
    if (info.value()) {
      if (!info.value()->is_socket && !info.value()->is_regular) {
        return shared::fail(options_.socket_path + " is in the way of the agent's socket");
      }
      // In the shared temporary folder another user may have been first; that file is
      // theirs, not a leftover of ours.
      if (info.value()->owner != ::geteuid()) {
        return shared::fail(
            platform::foreign_owner_text(options_.socket_path, info.value()->owner));
      }
      // The caller's locks prove that no live agent serves this file.
      if (auto removed = platform::remove_file(options_.socket_path); !removed) return removed;
    }
    auto acceptor = std::make_shared<stream_protocol::acceptor>(io_);
    asio::error_code ec;
    acceptor->open(stream_protocol(), ec);
    if (!ec) acceptor->bind(stream_protocol::endpoint(options_.socket_path), ec);
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return shared::fail("cannot serve " + options_.socket_path + ": " + ec.message());
    if (auto mode = platform::set_file_mode(options_.socket_path, 0600); !mode) return mode;
    auto bound = platform::file_info(options_.socket_path);
    socket_inode_ = bound && bound.value() ? bound.value()->inode : 0;
    // The old loop holds its own acceptor: closing it ends that loop, which may still be
    // about to handle a connection it accepted.
    if (acceptor_) acceptor_->close();
    acceptor_ = acceptor;
    asio::co_spawn(io_, accept_loop(std::move(acceptor)), asio::detached);
    return {};
  }

  // Takes the connections waiting in the backlog one after the other, and waits in the event
  // loop only when it is empty. A connection is served on its descriptor alone while no
  // step has to wait (the common case): it is registered with the event loop only then.
  awaitable<void> accept_loop(std::shared_ptr<stream_protocol::acceptor> acceptor) {
    asio::steady_timer backoff(io_);
    const uid_t me = ::geteuid();
    asio::error_code ec;
    acceptor->non_blocking(true, ec);
    for (;;) {
      // After a rebind closed this acceptor, its descriptor may already be another file's.
      if (!acceptor->is_open()) co_return;
      const int fd =
          ::accept4(acceptor->native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        const int err = errno;
        if (err == EINTR || err == ECONNABORTED) continue;
        if (err == EAGAIN || err == EWOULDBLOCK) {
          auto [waited] = co_await acceptor->async_wait(asio::socket_base::wait_read, kTuple);
          if (waited == asio::error::operation_aborted) co_return;
          if (!waited) continue;
        }
        // Out of descriptors or a similar passing trouble: wait instead of spinning.
        backoff.expires_after(std::chrono::milliseconds(100));
        co_await backoff.async_wait(kTuple);
        continue;
      }
      platform::UniqueFd accepted(fd);
      if (!platform::peer_runs_as(fd, me)) continue;  // another user's process: no answer at all
      if (open_connections_ >= max_connections_) {
        // One try at a short answer, never a wait: the client learns why at once.
        static const std::string busy =
            error_line("The agent is busy: too many connections are open");
        (void)!::send(fd, busy.data(), busy.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        continue;
      }
      ++open_connections_;
      asio::co_spawn(io_, connection(std::move(accepted)),
                     [this](const std::exception_ptr&) { --open_connections_; });
      // The connection, the timers and the work run before the next one is taken, also
      // while the backlog never empties.
      co_await asio::post(io_, kTuple);
    }
  }

  // Reads the request line and writes the answer. Both usually need no wait: a client
  // writes its line as it connects, and an answer fits in the socket's buffer. Only a
  // step that has to wait puts the descriptor into the event loop and runs against the
  // time bound, so the common case arms no timer and registers nothing.
  awaitable<void> connection(platform::UniqueFd owned) {
    const int fd = owned.get();
    std::string buffer;
    std::string answer;
    std::optional<stream_protocol::socket> socket;  // the descriptor, once the loop owns it
    std::optional<asio::steady_timer> timer;
    // Hands the descriptor to the event loop; false when it cannot take it.
    const auto into_loop = [&]() {
      asio::error_code ec;
      socket.emplace(io_);
      socket->assign(stream_protocol(), fd, ec);
      if (ec) {
        socket.reset();
        return false;
      }
      (void)owned.release();
      timer.emplace(io_);
      return true;
    };
    auto got = receive_now(fd, buffer);
    if (got == Received::kWouldWait) {
      if (!into_loop()) {
        got = Received::kFailed;
      } else {
        timer->expires_after(options_.line_timeout);
        auto read = co_await (
            asio::async_read_until(*socket, asio::dynamic_buffer(buffer, kMaxRequestLine + 1), '\n',
                                   kTuple) ||
            timer->async_wait(kTuple));
        if (read.index() == 1) {
          got = Received::kTimedOut;
        } else {
          auto [ec, n] = std::get<0>(read);
          got = !ec                            ? Received::kLine
                : ec == asio::error::not_found ? Received::kTooLong
                : ec == asio::error::eof       ? Received::kEnd
                                               : Received::kFailed;
        }
      }
    }
    switch (got) {
      case Received::kLine:
        answer = co_await respond(std::string_view(buffer.data(), buffer.find('\n')));
        break;
      case Received::kTimedOut:
        answer = error_line("No request line arrived within 10 seconds");
        break;
      case Received::kTooLong:
        answer = error_line("The request line is longer than 1048576 bytes");
        break;
      case Received::kEnd:
        if (!buffer.empty()) answer = error_line("The request line did not end with a line feed");
        break;
      case Received::kFailed:
      case Received::kWouldWait:
        break;  // the client left before sending anything: no answer
    }
    if (!answer.empty()) {
      int send_error = 0;  // a socket that takes no more gets the rest through the loop
      const std::size_t sent = platform::send_now(fd, answer, send_error);
      if (sent < answer.size() && (socket || into_loop())) {
        timer->expires_after(options_.line_timeout);
        co_await (asio::async_write(
                      *socket, asio::buffer(answer.data() + sent, answer.size() - sent), kTuple) ||
                  timer->async_wait(kTuple));
      }
    }
    // A local socket's peer reads what was sent before the close, also when the close
    // finds bytes of the request still unread.
    if (socket) {
      asio::error_code ignored;
      socket->close(ignored);
    }
  }

  enum class Received { kLine, kWouldWait, kEnd, kTooLong, kFailed, kTimedOut };

  // Takes what the socket holds now, up to the first line feed or one byte past the longest
  // line, without waiting.
  static Received receive_now(int fd, std::string& buffer) {
    char chunk[4096];
    for (;;) {
      const std::size_t room = kMaxRequestLine + 1 - buffer.size();
      const ssize_t n = ::recv(fd, chunk, std::min(room, sizeof chunk), MSG_DONTWAIT);
      if (n > 0) {
        const std::size_t before = buffer.size();
        buffer.append(chunk, static_cast<std::size_t>(n));
        if (buffer.find('\n', before) != std::string::npos) return Received::kLine;
        if (buffer.size() > kMaxRequestLine) return Received::kTooLong;
      } else if (n == 0) {
        return Received::kEnd;
      } else if (errno == EINTR) {
        continue;
      } else {
        return errno == EAGAIN || errno == EWOULDBLOCK ? Received::kWouldWait : Received::kFailed;
      }
    }
  }

  // Changes go one at a time: a change holds the others (and every answer that could show
  // it) until it is on disk, and one that cannot be saved is undone, so that no answer,
  // run decision or later save ever sees a change that was answered as failed. A request
  // that only reads saves nothing unless the time it moved on changed the state.
  awaitable<std::string> respond(std::string_view line) {
    while (change_in_flight_) {
      (void)co_await change_done_.async_wait(kTuple);
    }
    auto read = read_request(token_, line);
    if (auto* refused = std::get_if<Answer>(&read)) co_return std::move(refused->line);
    const Request& request = std::get<Request>(read);
    if (is_read_only(request.method)) {
      const std::uint64_t revision = core_.revision();
      Answer a = answer_request(core_, request, clocks_.now(), &texts_);
      if (core_.revision() != revision) {
        (void)co_await save_state();
      }
      co_return std::move(a.line);
    }
    const Json before = core_.save();
    const Moment now = clocks_.now();
    Answer a = answer_request(core_, request, now);
    if (!a.changes) {
      // Refused: only the time it moved on may have changed the state.
      (void)co_await save_state();
      co_return std::move(a.line);
    }
    change_in_flight_ = true;
    auto saved = co_await save_state();
    if (!saved) core_.load(before, now);
    change_in_flight_ = false;
    change_done_.cancel();
    if (!saved) co_return error_line("The agent could not save its state: " + saved.error().text);
    co_return std::move(a.line);
  }

  // Hands the state as it is now to the saver; a text that is already on disk is not
  // written again.
  awaitable<shared::Result<void>> save_state() {
    saved_revision_ = core_.revision();
    std::string text = shared::to_compact_json(core_.save());
    co_return co_await saver_.save(std::move(text));
  }

  awaitable<void> ticker() {
    asio::steady_timer timer(io_);
    auto last_checkpoint = std::chrono::steady_clock::now();
    for (;;) {
      timer.expires_after(options_.tick_every);
      auto [ec] = co_await timer.async_wait(kTuple);
      if (ec || stopping_) co_return;
      if (change_in_flight_) continue;  // the change may yet be undone; tick after it
      core_.tick(clocks_.now());
      const auto now = std::chrono::steady_clock::now();
      // A step of the sign-in, the registration or the work is saved at once; the totals
      // of work time at the checkpoints.
      if (core_.revision() != saved_revision_ ||
          now - last_checkpoint >= options_.checkpoint_every) {
        last_checkpoint = now;
        (void)co_await save_state();
      }
    }
  }

  // The folders, the token file and the socket file may be removed under a running agent;
  // put them back, unless another agent has taken them meanwhile.
  awaitable<void> self_check() {
    asio::steady_timer timer(io_);
    for (;;) {
      timer.expires_after(options_.self_check_every);
      auto [ec] = co_await timer.async_wait(kTuple);
      if (ec || stopping_) co_return;
      const auto data = check_lock(options_.data_lock, data_watch_);
      const auto socket = check_lock(options_.socket_lock, socket_watch_);
      if (data_watch_.taken_over || socket_watch_.taken_over) {
        co_await stop_taken_over();
        co_return;
      }
      if (data == LockStanding::kTakenAgain) {
        // The state file went with the folder: it is written again at once (by the change
        // under way, if there is one).
        saver_.forget_what_is_on_disk();
        if (!change_in_flight_) {
          (void)co_await save_state();
        }
      }
      if (is_held(data)) {
        if (auto kept = keep_token_file(options_.token_path, token_); !kept) {
          token_problem_.report("could not restore the token file: " + kept.error().text);
          // Without the token no client gets in, and the program, finding no agent that
          // answers, starts one and looks for the reason it did not serve: this is it.
          platform::leave_agent_reason("cannot write the token file: " + kept.error().text);
        } else {
          token_problem_.clear();
        }
      }
      auto info = platform::file_info(options_.socket_path);
      if (is_held(socket) && info && (!info.value() || info.value()->inode != socket_inode_)) {
        if (auto bound = bind(); !bound) {
          socket_problem_.report(bound.error().text);
        } else {
          socket_problem_.clear();
        }
      }
    }
  }

  // What the self-check knows of one of the agent's locks.
  struct LockWatch {
    bool contested = false;   // another process held its file at the last check
    bool taken_over = false;  // and at the one before
    ReportedOnce problem;
  };

  // Checks `lock` (none: nothing to check, as if held); nullopt when it cannot be checked.
  // A lock that another process holds once may be an agent that is starting and about to
  // find the other lock taken, and to leave; held at the next check too, it has been taken
  // over.
  static std::optional<LockStanding> check_lock(HeldLock* lock, LockWatch& watch) {
    if (lock == nullptr) return LockStanding::kHeld;
    auto standing = lock->check();
    if (!standing) {
      watch.problem.report("cannot lock " + lock->path() + " again: " + standing.error().text);
      return std::nullopt;
    }
    watch.problem.clear();
    const bool another = standing.value() == LockStanding::kHeldByAnother;
    watch.taken_over = another && watch.contested;
    watch.contested = another;
    if (standing.value() == LockStanding::kTakenAgain) {
      report(lock->path() + " had gone or been replaced; it is this agent's again");
    }
    return standing.value();
  }

  static bool is_held(const std::optional<LockStanding>& standing) {
    return standing == LockStanding::kHeld || standing == LockStanding::kTakenAgain;
  }

  // Another agent serves this user now: this one stops serving and keeps its state.
  awaitable<void> stop_taken_over() {
    stopping_ = true;
    if (acceptor_) acceptor_->close();
    const auto slash = options_.state_path.rfind('/');
    const std::string what =
        data_watch_.taken_over
            ? "the data folder " +
                  (slash == std::string::npos ? "." : options_.state_path.substr(0, slash))
            : "the socket " + options_.socket_path;
    report("another agent now serves " + what + "; this agent stops");
    co_await keep_state();
    io_.stop();
  }

  // Saves the state for the last time: in its file while the data folder is this agent's,
  // else beside the file of the agent that took the folder, never over it.
  awaitable<void> keep_state() {
    if (options_.data_lock == nullptr || options_.data_lock->held_at_path()) {
      (void)co_await save_state();  // a failure is reported by the saver
      co_return;
    }
    const std::string copy =
        options_.state_path + ".taken-over-" + std::to_string(clocks_.now().wall_ms);
    auto kept = platform::write_file_atomically(copy, shared::to_compact_json(core_.save()), 0600);
    report(kept ? "its state is kept as " + copy
                : "its state could not be kept as " + copy + ": " + kept.error().text);
  }

  awaitable<void> shut_down() {
    stopping_ = true;
    if (acceptor_) acceptor_->close();
    co_await keep_state();
    auto info = platform::file_info(options_.socket_path);
    if (info && info.value() && info.value()->inode == socket_inode_) {
      (void)platform::remove_file(options_.socket_path);
    }
    io_.stop();
  }

  AgentCore& core_;
  Clocks& clocks_;
  std::string token_;
  ServerOptions options_;
  StateSaver saver_;  // outlives the serving loop's frames, which may wait on it
  asio::io_context io_{1};
  asio::signal_set signals_;
  std::shared_ptr<stream_protocol::acceptor> acceptor_;
  ino_t socket_inode_ = 0;
  bool stopping_ = false;
  std::size_t open_connections_ = 0;
  std::size_t max_connections_ = 0;
  ReportedOnce token_problem_;
  ReportedOnce socket_problem_;
  LockWatch data_watch_;
  LockWatch socket_watch_;
  bool change_in_flight_ = false;
  std::uint64_t saved_revision_ = 0;  // of the state last handed to the saver
  ResultTexts texts_;                 // of the methods that only read
  // Never expires; cancelled when a change ends, which wakes the requests waiting for it.
  asio::steady_timer change_done_{io_, asio::steady_timer::time_point::max()};
};

}  // namespace

std::size_t connection_cap(std::uint64_t limit, std::uint64_t held) {
  if (limit <= held || limit - held <= kSpareDescriptors) return 1;
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(limit - held - kSpareDescriptors, SIZE_MAX));
}

shared::Result<void> serve(AgentCore& core, Clocks& clocks, const std::string& token,
                           const ServerOptions& options) {
  Server server(core, clocks, token, options);
  return server.run();
}

}  // namespace brenvo::agent
