#pragma once
// The item's two objects on a bus connection: org.kde.StatusNotifierItem at
// /StatusNotifierItem and its com.canonical.dbusmenu menu at /MenuBar. It answers the host
// and tells it about changes; whether a watcher knows of it is the caller's business.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "main/tray/menu_layout.hpp"
#include "main/tray/tray_icon.hpp"
#include "main/tray/variant_ptr.hpp"
#include "shared/error.hpp"

namespace brenvo::main {

inline constexpr const char* kItemPath = "/StatusNotifierItem";
inline constexpr const char* kMenuPath = "/MenuBar";

class StatusNotifierItem {
 public:
  // Exports both objects on `bus`; the settings' handlers are called on this thread's main
  // context, each after the host's call has been answered.
  static shared::Result<std::unique_ptr<StatusNotifierItem>> export_on(
      GDBusConnection* bus, const TrayIconSettings& settings);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  bool set_item_text(const std::string& item_id, const std::string& text);
  void set_tooltip(const std::string& text);
  void set_right_to_left(bool right_to_left);

 private:
  StatusNotifierItem(GDBusConnection* bus, const TrayIconSettings& settings);

  static void on_item_call(GDBusConnection*, const char* sender, const char* path,
                           const char* interface, const char* method, GVariant* args,
                           GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_item_property(GDBusConnection*, const char* sender, const char* path,
                                    const char* interface, const char* name, GError** error,
                                    gpointer self);
  static void on_menu_call(GDBusConnection*, const char* sender, const char* path,
                           const char* interface, const char* method, GVariant* args,
                           GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_menu_property(GDBusConnection*, const char* sender, const char* path,
                                    const char* interface, const char* name, GError** error,
                                    gpointer self);

  void menu_call(const char* method, GVariant* args, GDBusMethodInvocation* invocation);
  // Runs `action` once the replies queued so far have left, unless this item is gone first.
  void after_replies(std::function<void()> action);
  void start_flush();
  static void on_flushed(GObject* bus, GAsyncResult* result, gpointer self);
  void emit(const char* path, const char* interface, const char* signal, GVariant* args);
  VariantPtr tooltip_value() const;

  GDBusConnection* bus_;
  GCancellable* cancellable_;
  std::string id_;
  std::string tooltip_;
  config::DefaultWindowIcon image_;
  bool item_is_menu_;
  bool right_to_left_;
  MenuLayout menu_;
  std::function<void(const TrayIconEvent&)> on_icon_event_;
  std::function<void(const std::string&)> on_menu_event_;
  // Handlers waiting for the flush that covers their replies, in the order of the calls: a
  // flush runs on a worker thread, so two of them may finish in any order.
  std::vector<std::function<void()>> waiting_;
  std::vector<std::function<void()>> covered_;
  bool flushing_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  unsigned item_registration_ = 0;
  unsigned menu_registration_ = 0;
};

}  // namespace brenvo::main
