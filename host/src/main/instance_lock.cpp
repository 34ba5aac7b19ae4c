#include "instance_lock.hpp"

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <string>

#include "platform/file_lock.hpp"
#include "platform/paths.hpp"
#include "shared/build_identity.hpp"

namespace brenvo::main {
namespace {

constexpr guint kWakeSeconds = 5;

std::string beside_runtime(std::string_view suffix) {
  return platform::join_path(platform::runtime_folder(), std::string(shared::kAppId) + std::string(suffix));
}

}  // namespace

struct InstanceLock::Held {
  explicit Held(platform::FileLock held) : lock(std::move(held)) {}
  ~Held() {
    if (service != nullptr) {
      g_socket_service_stop(service);
      g_socket_listener_close(G_SOCKET_LISTENER(service));
      g_object_unref(service);
    }
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  platform::FileLock lock;
  GSocketService* service = nullptr;
  std::function<void()> on_wake;
};

InstanceLock::InstanceLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
InstanceLock::InstanceLock(InstanceLock&&) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&&) noexcept = default;
InstanceLock::~InstanceLock() = default;

shared::Result<std::optional<InstanceLock>> InstanceLock::try_claim() {
  auto lock = platform::FileLock::try_lock(beside_runtime(".lock"));
  if (!lock) return lock.error();
  if (!lock.value()) return std::optional<InstanceLock>();
  return std::optional<InstanceLock>(
      InstanceLock(std::make_unique<Held>(std::move(*lock.value()))));
}

void InstanceLock::wake_holder() {
  GSocketAddress* address = g_unix_socket_address_new(beside_runtime(".socket").c_str());
  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_timeout(client, kWakeSeconds);
  GSocketConnection* connection =
      g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
  if (connection != nullptr) {
    // One byte says "show the window"; the holder reads nothing else from it.
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    static_cast<void>(g_output_stream_write(out, "\n", 1, nullptr, nullptr));
    g_object_unref(connection);
  }
  g_object_unref(client);
  g_object_unref(address);
}

void InstanceLock::listen(std::function<void()> on_wake) {
  if (held_->service != nullptr) return;
  held_->on_wake = std::move(on_wake);
  // The lock is ours, so a socket file left here belongs to a copy that is gone.
  const std::string path = beside_runtime(".socket");
  static_cast<void>(g_unlink(path.c_str()));
  GSocketAddress* address = g_unix_socket_address_new(path.c_str());
  GSocketService* service = g_socket_service_new();
  const gboolean added =
      g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                    G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr);
  g_object_unref(address);
  if (!added) {
    // No wakes then: a later start still finds the lock and ends.
    g_object_unref(service);
    return;
  }
  static_cast<void>(g_chmod(path.c_str(), 0600));
  g_signal_connect(service, "incoming",
                   G_CALLBACK(+[](GSocketService*, GSocketConnection*, GObject*,
                                  gpointer data) -> gboolean {
                     auto* held = static_cast<Held*>(data);
                     if (held->on_wake) held->on_wake();
                     return TRUE;
                   }),
                   held_.get());
  g_socket_service_start(service);
  held_->service = service;
}

}  // namespace brenvo::main
