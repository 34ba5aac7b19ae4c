/*
 * Keeps the single-instance rule with a per-user lock file and a Unix socket service beside it.
 * try_claim takes the lock; a start that cannot get it calls wake_holder, which connects, writes
 * an encoded WakeRequest and closes. On the holding side, listen replaces a leftover socket file
 * and starts the service. Each connection from the same user becomes a WakeReading that reads
 * asynchronously until end of stream, an error, kMaxWakeMessage or a timer, and then finish
 * decodes the bytes for on_wake. Held tracks the readings still open so that its destructor can
 * detach and cancel them.
 */
#include "instance_lock.hpp"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/file_lock.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_socket.hpp"
#include "platform/paths.hpp"
#include "shared/agent_socket.hpp"
#include "shared/build_identity.hpp"

namespace brenvo::main {
namespace {

// Connect timeout in seconds of the client in wake_holder.
constexpr guint kWakeSeconds = 5;
// How long the running copy waits for what a waking start sends; it wakes either way.
constexpr guint kReadWakeSeconds = 2;

struct InstancePaths {
  std::string lock;
  std::string socket;
};

// The runtime folder made ready as the agent makes it, and the two names in it. In the
// shared temporary folder every user's names meet: there ours carry the user digits, as
// the agent's do.
shared::Result<InstancePaths> instance_paths() {
  auto runtime = platform::prepare_runtime_folder();
  if (!runtime) return runtime.error();
  std::string stem(shared::kAppId);
  // In a private runtime folder the names are "<kAppId>.lock" and "<kAppId>.socket"; in a shared
  // one the user digits are added after a hyphen.
  if (platform::runtime_folder_is_shared(runtime.value())) {
    stem += '-';
    stem += shared::agent_socket_digits(platform::user_name());
  }
  return InstancePaths{platform::join_path(runtime.value(), stem + ".lock"),
                       platform::join_path(runtime.value(), stem + ".socket")};
}

}  // namespace

// One wake being read: what the waking start sends, until it closes, the limit or the time.
struct WakeReading {
  // The reading owns the connection reference it is given and releases it in finish.
  WakeReading(InstanceLock::Held* owner, GSocketConnection* taken)
      : held(owner), connection(taken) {}
  InstanceLock::Held* held;  // null once the lock is dropped
  GSocketConnection* connection;
  // Cancelling makes the pending read complete with an error, which leads through on_read to
  // finish.
  GCancellable* cancellable = g_cancellable_new();
  // Source id of the read timer; it is 0 once the timer has fired, so finish does not remove a
  // source that is already gone.
  guint timeout = 0;
  std::string bytes;
  char buffer[1024] = {};
};

// Holds the lock file, the socket path, the service once listen succeeds, and the readings still
// in progress.
struct InstanceLock::Held {
  Held(platform::FileLock held, std::string socket)
      : lock(std::move(held)), socket_path(std::move(socket)) {}
  // Readings are freed only in finish, so the destructor clears each one's back pointer and
  // cancels it; the callbacks that come later then free them without touching this Held or calling
  // on_wake.
  ~Held() {
    for (WakeReading* reading : readings) {
      reading->held = nullptr;
      g_cancellable_cancel(reading->cancellable);
    }
    if (service != nullptr) {
      g_socket_service_stop(service);
      g_socket_listener_close(G_SOCKET_LISTENER(service));
      g_object_unref(service);
    }
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  platform::FileLock lock;
  std::string socket_path;
  // Null until listen succeeds; listen treats non-null as already listening.
  GSocketService* service = nullptr;
  std::function<void(const WakeRequest&)> on_wake;
  // Each reading is inserted in on_incoming and erased in finish, or detached by the destructor.
  std::set<WakeReading*> readings;
};

namespace {

void read_more(WakeReading* reading);

// finish is the only place a reading is freed, and each reading reaches it exactly once, from its
// last on_read.
void finish(WakeReading* reading) {
  // The timer is removed first so that it cannot fire on a freed reading.
  if (reading->timeout != 0) g_source_remove(reading->timeout);
  InstanceLock::Held* held = reading->held;
  if (held != nullptr) {
    held->readings.erase(reading);
    // on_wake runs only while Held still lives, after the reading is erased from it.
    if (held->on_wake) held->on_wake(decode_wake_message(reading->bytes));
  }
  g_object_unref(reading->cancellable);
  g_object_unref(reading->connection);
  delete reading;
}

void on_read(GObject* stream, GAsyncResult* result, gpointer data) {
  auto* reading = static_cast<WakeReading*>(data);
  // The error is dropped: n is 0 at end of stream and negative on error or cancellation, and both
  // lead to finish.
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
  if (n > 0) {
    reading->bytes.append(reading->buffer, static_cast<std::size_t>(n));
    // If kMaxWakeMessage were 4096, reading stops on the read that brings bytes to 4096 or more,
    // so bytes can exceed the limit by up to 1023; a dropped lock stops it after the current
    // chunk.
    if (reading->bytes.size() < kMaxWakeMessage && reading->held != nullptr) {
      read_more(reading);
      return;
    }
  }
  // The end, an error, the limit or the time: what came so far is the wake.
  finish(reading);
}

void read_more(WakeReading* reading) {
  // Only one read is pending at a time, because the next one starts from on_read; each reads into
  // the same buffer.
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(reading->connection));
  g_input_stream_read_async(in, reading->buffer, sizeof reading->buffer, G_PRIORITY_DEFAULT,
                            reading->cancellable, &on_read, reading);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto* held = static_cast<InstanceLock::Held*>(data);
  GSocket* socket = g_socket_connection_get_socket(connection);
  // Only this user's starts may wake the window.
  if (!platform::peer_is_same_user(g_socket_get_fd(socket))) return TRUE;
  // This extra reference keeps the connection open past the handler; finish releases it.
  auto* reading = new WakeReading(held, G_SOCKET_CONNECTION(g_object_ref(connection)));
  held->readings.insert(reading);
  // The timer sets its id to 0 before cancelling, because G_SOURCE_REMOVE already removes it and
  // finish must not remove it again.
  reading->timeout = g_timeout_add_seconds(
      kReadWakeSeconds,
      [](gpointer pending) -> gboolean {
        auto* late = static_cast<WakeReading*>(pending);
        late->timeout = 0;
        g_cancellable_cancel(late->cancellable);
        return G_SOURCE_REMOVE;
      },
      reading);
  // The read starts only after the reading is registered and its timer is set.
  read_more(reading);
  return TRUE;
}

}  // namespace

InstanceLock::InstanceLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
InstanceLock::InstanceLock(InstanceLock&&) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&&) noexcept = default;
InstanceLock::~InstanceLock() = default;

shared::Result<std::optional<InstanceLock>> InstanceLock::try_claim() {
  auto paths = instance_paths();
  if (!paths) return paths.error();
  auto lock = platform::FileLock::try_lock(paths.value().lock);
  if (!lock)
    return shared::fail("cannot hold the lock " + paths.value().lock + ": " + lock.error().text);
  // An empty inner optional means another process holds the lock: success with no InstanceLock.
  if (!lock.value()) return std::optional<InstanceLock>();
  return std::optional<InstanceLock>(
      InstanceLock(std::make_unique<Held>(std::move(*lock.value()), paths.value().socket)));
}

// The connect blocks for up to kWakeSeconds; every failure, such as a missing socket or a holder
// that is not listening, is dropped silently.
void InstanceLock::wake_holder(const WakeRequest& request) {
  auto paths = instance_paths();
  if (!paths) return;
  GSocketAddress* address = g_unix_socket_address_new(paths.value().socket.c_str());
  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_timeout(client, kWakeSeconds);
  GSocketConnection* connection =
      g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
  if (connection != nullptr) {
    // The connection itself wakes the holder; what it carries is the startup notification.
    const std::string message = encode_wake_message(request);
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    static_cast<void>(
        g_output_stream_write_all(out, message.data(), message.size(), nullptr, nullptr, nullptr));
    // Closing sends end of stream, which ends the holder's reading at once instead of at its
    // timer.
    static_cast<void>(g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr));
    g_object_unref(connection);
  }
  g_object_unref(client);
  g_object_unref(address);
}

shared::Result<void> InstanceLock::listen(std::function<void(const WakeRequest&)> on_wake) {
  // A second call does nothing and keeps the first on_wake.
  if (held_->service != nullptr) return {};
  const std::string& path = held_->socket_path;
  // The lock is ours, so a socket file left here belongs to a copy that is gone; anything
  // else in its place is not ours to remove.
  auto there = platform::file_info(path);
  if (!there) return shared::fail("cannot use " + path + ": " + there.error().text);
  // Nothing at the path means there is nothing to remove.
  if (there.value()) {
    // Only a socket or a regular file is replaced; a directory or any other kind fails.
    if (!there.value()->is_socket && !there.value()->is_regular) {
      return shared::fail(path + " is in the way of the wake socket");
    }
    // Even a socket or file left there is not removed when another user owns it.
    if (there.value()->owner != ::geteuid()) {
      return shared::fail(platform::foreign_owner_text(path, there.value()->owner));
    }
    if (auto removed = platform::remove_file(path); !removed) {
      return shared::fail("cannot replace " + path + ": " + removed.error().text);
    }
  }
  GSocketAddress* address = g_unix_socket_address_new(path.c_str());
  GSocketService* service = g_socket_service_new();
  GError* error = nullptr;
  const gboolean added =
      g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                    G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
  g_object_unref(address);
  if (!added) {
    std::string text = "cannot listen on " + path + ": " +
                       (error != nullptr ? error->message : std::string("unknown error"));
    g_clear_error(&error);
    g_object_unref(service);
    return shared::fail(text);
  }
  // The socket is narrowed to owner read and write once bound; a chmod failure is ignored.
  static_cast<void>(g_chmod(path.c_str(), 0600));
  // on_wake is set before the service starts, so it is in place for every connection.
  held_->on_wake = std::move(on_wake);
  // The raw Held pointer stays valid for the service's life, since Held's destructor stops and
  // closes the service.
  g_signal_connect(service, "incoming", G_CALLBACK(&on_incoming), held_.get());
  g_socket_service_start(service);
  // The service is stored only on success, so a failed listen leaves it null and a later call can
  // try again.
  held_->service = service;
  return {};
}

}  // namespace brenvo::main
