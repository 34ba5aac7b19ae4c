/*
 * Builds the tray icon and chooses between the exported StatusNotifierItem and the GtkStatusIcon
 * fallback. DesktopTray exports the item, requests a well-known name, watches the watcher's name
 * and listens for its host signals. Each watcher arrival or departure bumps generation_, so
 * replies to calls from an earlier watcher are dropped. show_on switches the backend and reports
 * it. judge_fallback, with its dock timer, decides whether the fallback really shows anything, and
 * report_shown tells the settings only on a change. The setters keep settings_ current, so a
 * fallback created later starts from the latest text and direction.
 */
#include "main/tray/tray_icon.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "main/tray/icon_pixmap.hpp"
#include "main/tray/status_icon_fallback.hpp"
#include "main/tray/status_notifier_item.hpp"

namespace brenvo::main {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
// How long an X11 system tray that is there may take to dock the icon before the icon is
// taken to show nowhere; a later docking still counts.
constexpr guint kDockSeconds = 5;

// Shows the icon through the watcher's host while there is one, else through the fallback,
// and follows watchers and hosts that come and go for as long as it lives.
class DesktopTray final : public TrayIcon {
 public:
  // Takes over the caller's bus reference, which may be null; it is released in the destructor.
  DesktopTray(TrayIconSettings settings, GDBusConnection* bus)
      : settings_(std::move(settings)), bus_(bus), cancellable_(g_cancellable_new()) {}

  // The timer is removed and pending calls are cancelled first, so their callbacks return before
  // using this freed object. Unsubscribing and unwatching stop further callbacks that carry this
  // pointer.
  ~DesktopTray() override {
    if (dock_timer_ != 0) g_source_remove(dock_timer_);
    g_cancellable_cancel(cancellable_);
    if (signal_id_ != 0) g_dbus_connection_signal_unsubscribe(bus_, signal_id_);
    if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
    if (owner_id_ != 0) g_bus_unown_name(owner_id_);
    item_.reset();
    fallback_.reset();
    g_object_unref(cancellable_);
    if (bus_ != nullptr) g_object_unref(bus_);
  }

  // The item is exported before the name is requested, so its objects exist by the time a watcher
  // calls. With pid 4242, the name is "org.kde.StatusNotifierItem-4242-1". DO_NOT_QUEUE makes a
  // taken name call on_name_lost instead of waiting in line.
  shared::Result<void> start() {
    if (bus_ == nullptr) {
      show_on(TrayBackend::status_icon);
      return {};
    }
    shared::Result<std::unique_ptr<StatusNotifierItem>> item =
        StatusNotifierItem::export_on(bus_, settings_);
    if (!item) return item.error();
    item_ = std::move(item).value();

    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    owner_id_ =
        g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                     &on_name_acquired, &on_name_lost, this, nullptr);
    signal_id_ = g_dbus_connection_signal_subscribe(bus_, kWatcherName, kWatcherInterface, nullptr,
                                                    kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                    &on_watcher_signal, this, nullptr);
    // Reports the watcher's absence at once, and each later arrival and departure.
    watch_id_ =
        g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       &on_watcher_appeared, &on_watcher_vanished, this, nullptr);
    return {};
  }

  // Updates every entry with this id; an empty id matches none. An unknown id returns false
  // without touching either backend.
  bool set_item_text(const std::string& item_id, const std::string& text) override {
    bool known = false;
    for (TrayMenuEntry& entry : settings_.menu) {
      if (!item_id.empty() && entry.id == item_id) {
        entry.text = text;
        known = true;
      }
    }
    if (!known) return false;
    if (item_) item_->set_item_text(item_id, text);
    if (fallback_) fallback_->set_item_text(item_id, text);
    return true;
  }

  bool set_tooltip(const std::string& text) override {
    settings_.tooltip = text;
    if (item_) item_->set_tooltip(text);
    if (fallback_) fallback_->set_tooltip(text);
    return true;
  }

  bool set_right_to_left(bool right_to_left) override {
    settings_.right_to_left = right_to_left;
    if (item_) item_->set_right_to_left(right_to_left);
    if (fallback_) fallback_->set_right_to_left(right_to_left);
    return true;
  }

 private:
  // pending lasts until the bus answers the name request; try_register waits for that answer.
  enum class NameState { pending, owned, unavailable };

  // An answer from the watcher, ignored when the watcher it came from has gone since.
  struct Pending {
    DesktopTray* tray;
    std::uint64_t generation;
  };

  static void on_name_acquired(GDBusConnection*, const char*, gpointer data) {
    auto* tray = static_cast<DesktopTray*>(data);
    tray->name_state_ = NameState::owned;
    tray->try_register();
  }

  // Losing a name that was already owned only records it and does not register again.
  static void on_name_lost(GDBusConnection*, const char*, gpointer data) {
    auto* tray = static_cast<DesktopTray*>(data);
    // Someone else holds the name: watchers also take the connection's unique name.
    const bool was_pending = tray->name_state_ == NameState::pending;
    tray->name_state_ = NameState::unavailable;
    if (was_pending) tray->try_register();
  }

  // A new owner invalidates the earlier registration and any replies still on their way, then
  // registers with it.
  static void on_watcher_appeared(GDBusConnection*, const char*, const char* owner, gpointer data) {
    auto* tray = static_cast<DesktopTray*>(data);
    tray->watcher_owner_ = owner;
    tray->registered_ = false;
    ++tray->generation_;
    tray->try_register();
  }

  static void on_watcher_vanished(GDBusConnection*, const char*, gpointer data) {
    auto* tray = static_cast<DesktopTray*>(data);
    tray->watcher_owner_.reset();
    tray->registered_ = false;
    ++tray->generation_;
    tray->show_on(TrayBackend::status_icon);
  }

  static void on_watcher_signal(GDBusConnection*, const char*, const char*, const char*,
                                const char* signal, GVariant*, gpointer data) {
    auto* tray = static_cast<DesktopTray*>(data);
    const std::string_view name = signal;
    // Host signals count only once the watcher has accepted the registration. A host that
    // registers switches straight to the item without asking.
    if (!tray->registered_) return;
    if (name == "StatusNotifierHostRegistered") {
      tray->show_on(TrayBackend::status_notifier);
    } else if (name == "StatusNotifierHostUnregistered") {
      tray->ask_for_host();  // another host may still be there
    }
  }

  // Runs once both the watcher and the name's outcome are known, whichever comes last.
  // NO_AUTO_START keeps the call from starting a watcher by activation. The Pending is freed in
  // on_registered.
  void try_register() {
    if (!watcher_owner_ || name_state_ == NameState::pending) return;
    const char* service = name_state_ == NameState::owned ? bus_name_.c_str()
                                                          : g_dbus_connection_get_unique_name(bus_);
    g_dbus_connection_call(bus_, watcher_owner_->c_str(), kWatcherPath, kWatcherInterface,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", service), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_, &on_registered,
                           new Pending{this, generation_});
  }

  // A cancelled call means the tray is freed, so the callback returns before reading it. A reply
  // meant for an earlier watcher is ignored. A refused registration falls back to the status icon,
  // and an accepted one goes on to ask about a host.
  static void on_registered(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (reply != nullptr) g_variant_unref(reply);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(error);
      return;  // the tray is gone
    }
    DesktopTray* tray = pending->tray;
    const bool failed = error != nullptr;
    g_clear_error(&error);
    if (pending->generation != tray->generation_) return;
    if (failed) {
      tray->show_on(TrayBackend::status_icon);
      return;
    }
    tray->registered_ = true;
    tray->ask_for_host();
  }

  // A watcher without a host shows nothing, so the fallback stays until a host registers.
  void ask_for_host() {
    if (!watcher_owner_) return;
    g_dbus_connection_call(
        bus_, watcher_owner_->c_str(), kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_, &on_host_state,
        new Pending{this, generation_});
  }

  // Any error other than cancellation, or a value that is not a boolean, leaves host true, so the
  // item is used. The reply must match both the current generation and a registration that still
  // holds.
  static void on_host_state(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(error);
      return;
    }
    g_clear_error(&error);
    DesktopTray* tray = pending->tray;
    // A watcher that cannot say is taken to have its host.
    bool host = true;
    if (reply != nullptr) {
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
        host = g_variant_get_boolean(value) != FALSE;
      }
      g_variant_unref(value);
      g_variant_unref(reply);
    }
    if (pending->generation != tray->generation_ || !tray->registered_) return;
    tray->show_on(host ? TrayBackend::status_notifier : TrayBackend::status_icon);
  }

  // Repeated calls with the same backend do nothing; the first call always acts because backend_
  // starts empty. The fallback is created once, from the current settings, and is hidden rather
  // than destroyed when the item takes over.
  void show_on(TrayBackend backend) {
    if (backend_ == backend) return;
    backend_ = backend;
    if (backend == TrayBackend::status_icon) {
      if (!fallback_) {
        fallback_ = std::make_unique<StatusIconFallback>(settings_);
        fallback_->on_embedded_changed([this] { judge_fallback(false); });
      }
      fallback_->set_visible(true);
    } else if (fallback_) {
      fallback_->set_visible(false);
    }
    if (settings_.on_backend_changed) settings_.on_backend_changed(backend);
    if (backend == TrayBackend::status_notifier) {
      report_shown(true);
    } else {
      judge_fallback(false);
    }
  }

  // Whether the fallback shows the icon: docked, or no X11 tray to dock it, or a tray that
  // has had its time.
  void judge_fallback(bool waited) {
    if (backend_ != TrayBackend::status_icon || !fallback_) return;
    if (fallback_->embedded()) {
      report_shown(true);
    } else if (waited || !StatusIconFallback::tray_present()) {
      report_shown(false);
    } else if (dock_timer_ == 0) {
      dock_timer_ = g_timeout_add_seconds(
          kDockSeconds,
          [](gpointer data) -> gboolean {
            auto* tray = static_cast<DesktopTray*>(data);
            tray->dock_timer_ = 0;
            tray->judge_fallback(true);
            return G_SOURCE_REMOVE;
          },
          this);
    }
  }

  // Only changes go out; the first report always does, because shown_ starts empty.
  void report_shown(bool shown) {
    if (shown_ == shown) return;
    shown_ = shown;
    if (settings_.on_shown_changed) settings_.on_shown_changed(shown);
  }

  TrayIconSettings settings_;
  GDBusConnection* bus_;
  GCancellable* cancellable_;
  std::unique_ptr<StatusNotifierItem> item_;
  std::unique_ptr<StatusIconFallback> fallback_;
  std::string bus_name_;
  NameState name_state_ = NameState::pending;
  std::optional<std::string> watcher_owner_;
  bool registered_ = false;
  std::uint64_t generation_ = 0;
  std::optional<TrayBackend> backend_;
  std::optional<bool> shown_;
  guint dock_timer_ = 0;
  unsigned owner_id_ = 0;
  unsigned watch_id_ = 0;
  unsigned signal_id_ = 0;
};

}  // namespace

// The id and image are checked before connecting. The bus error is discarded, and a null bus leads
// start to the fallback. A failed export destroys the tray and returns its error.
shared::Result<std::unique_ptr<TrayIcon>> TrayIcon::build(TrayIconSettings settings) {
  if (settings.id.empty()) return shared::fail("tray: the icon has no id");
  if (!is_complete_image(settings.image)) return shared::fail("tray: the icon image is incomplete");
  // Without a session bus only the fallback can show the icon.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  auto tray = std::make_unique<DesktopTray>(std::move(settings), bus);
  shared::Result<void> started = tray->start();
  if (!started) return started.error();
  return std::unique_ptr<TrayIcon>(std::move(tray));
}

}  // namespace brenvo::main
