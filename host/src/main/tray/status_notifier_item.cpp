/*
 * Exports a tray item and its menu as two D-Bus objects and answers the host's property reads and
 * method calls through GDBus vtables, with this item as their user data. Property handlers build
 * fresh values from fields copied at construction, which the setters keep current and announce
 * with change signals. Menu calls go to the MenuLayout for layouts, properties and id checks.
 * Every click, from the icon or the menu, is answered first and handed to after_replies;
 * start_flush and on_flushed then run these handlers in call order once a connection flush has
 * sent the replies, and stop if the item is destroyed meanwhile.
 */
#include "main/tray/status_notifier_item.hpp"

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "main/tray/icon_pixmap.hpp"
#include "main/tray/tray_events.hpp"

namespace brenvo::main {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

// Parsed once; the interface descriptions live as long as the process.
GDBusNodeInfo* introspection() {
  // A function-local static is initialised once, on first call, so every export shares one parsed
  // description.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

// The "&s" format borrows each string from the variant, so it is copied into the set before the
// caller unrefs the variant; duplicate names collapse into one entry.
std::set<std::string> string_set(GVariant* strings) {
  std::set<std::string> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, strings);
  const char* s = nullptr;
  while (g_variant_iter_next(&iter, "&s", &s))
    out.insert(s);
  return out;
}

// Keeps the order and any duplicates of the "ai" array, unlike string_set.
std::vector<std::int32_t> int_list(GVariant* ints) {
  std::vector<std::int32_t> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, ints);
  gint32 v = 0;
  while (g_variant_iter_next(&iter, "i", &v))
    out.push_back(v);
  return out;
}

// The _literal variant sends the text as it is, so a '%' in a menu error is not read as a format
// directive.
void return_invalid(GDBusMethodInvocation* invocation, const std::string& text) {
  g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                text.c_str());
}

// For example, id 7 gives "no menu item with the id 7".
std::string unknown_id_text(std::int32_t id) {
  return "no menu item with the id " + std::to_string(id);
}

// A new floating, empty "a(iiay)" array; whoever embeds or returns it takes the reference.
GVariant* empty_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

}  // namespace

// Registers the item object first and the menu object only if that worked. The vtables are static
// because GDBus keeps pointers to them for as long as the registrations last. item.get() is the
// user data of both registrations, so the item must outlive them; its destructor unregisters them.
shared::Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::export_on(
    GDBusConnection* bus, const TrayIconSettings& settings) {
  std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem(bus, settings));
  static const GDBusInterfaceVTable item_vtable = {&on_item_call, &on_item_property, nullptr, {}};
  static const GDBusInterfaceVTable menu_vtable = {&on_menu_call, &on_menu_property, nullptr, {}};
  GDBusNodeInfo* info = introspection();
  GError* error = nullptr;
  item->item_registration_ = g_dbus_connection_register_object(
      bus, kItemPath, g_dbus_node_info_lookup_interface(info, kItemInterface), &item_vtable,
      item.get(), nullptr, &error);
  if (item->item_registration_ != 0) {
    item->menu_registration_ = g_dbus_connection_register_object(
        bus, kMenuPath, g_dbus_node_info_lookup_interface(info, kMenuInterface), &menu_vtable,
        item.get(), nullptr, &error);
  }
  // menu_registration_ stays 0 whether the item or the menu registration failed, so this one check
  // covers both. Returning the failure destroys the item, and its destructor unregisters the item
  // object if that registration succeeded.
  if (item->menu_registration_ == 0) {
    std::string text = "tray: cannot export the status notifier item: ";
    text += error != nullptr ? error->message : "unknown failure";
    g_clear_error(&error);
    return shared::fail(std::move(text));
  }
  return item;
}

// Takes its own reference on the bus, dropped in the destructor.
StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, const TrayIconSettings& settings)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      cancellable_(g_cancellable_new()),
      id_(settings.id),
      tooltip_(settings.tooltip),
      image_(settings.image),
      item_is_menu_(settings.menu_on_left_click),
      right_to_left_(settings.right_to_left),
      menu_(settings.menu),
      on_icon_event_(settings.on_icon_event),
      on_menu_event_(settings.on_menu_event) {}

// Cancelling first makes a pending flush finish with CANCELLED, so on_flushed returns without
// touching this freed object. Unregistering stops further calls that carry this pointer.
// Destroying alive_ expires the weak pointer that a running on_flushed loop checks.
StatusNotifierItem::~StatusNotifierItem() {
  g_cancellable_cancel(cancellable_);
  if (menu_registration_ != 0) g_dbus_connection_unregister_object(bus_, menu_registration_);
  if (item_registration_ != 0) g_dbus_connection_unregister_object(bus_, item_registration_);
  g_object_unref(cancellable_);
  g_object_unref(bus_);
}

// Unknown ids return false. A known id returns true even when set_text gives no change, and in
// that case no signal is sent.
bool StatusNotifierItem::set_item_text(const std::string& item_id, const std::string& text) {
  if (!menu_.numeric_id(item_id)) return false;
  std::optional<MenuLayout::LabelChange> change = menu_.set_text(item_id, text);
  if (change) {
    VariantPtr args = MenuLayout::label_update(*change);
    emit(kMenuPath, kMenuInterface, "ItemsPropertiesUpdated", args.get());
  }
  return true;
}

// Setting the same text sends nothing. Title and ToolTip are both read from tooltip_, so both
// signals go out and the host rereads both properties.
void StatusNotifierItem::set_tooltip(const std::string& text) {
  if (text == tooltip_) return;
  tooltip_ = text;
  emit(kItemPath, kItemInterface, "NewTitle", nullptr);
  emit(kItemPath, kItemInterface, "NewToolTip", nullptr);
}

// Uses the standard PropertiesChanged signal on the menu object. Passing nullptr for "as" gives an
// empty list of invalidated properties, and g_variant_new consumes the builder.
void StatusNotifierItem::set_right_to_left(bool right_to_left) {
  if (right_to_left == right_to_left_) return;
  right_to_left_ = right_to_left;
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&changed, "{sv}", "TextDirection",
                        g_variant_new_string(right_to_left ? "rtl" : "ltr"));
  emit(kMenuPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
       g_variant_new("(sa{sv}as)", kMenuInterface, &changed, nullptr));
}

// A null destination broadcasts the signal to any listener, and errors are not reported.
void StatusNotifierItem::emit(const char* path, const char* interface, const char* signal,
                              GVariant* args) {
  // A bus that has gone away loses the signal; the next host reads the properties afresh.
  g_dbus_connection_emit_signal(bus_, nullptr, path, interface, signal, args, nullptr);
}

void StatusNotifierItem::after_replies(std::function<void()> action) {
  // The handler may take long or end the program; the host has its answer first.
  waiting_.push_back(std::move(action));
  if (!flushing_) start_flush();
}

// Moves every waiting action into covered_, because their replies were queued before this flush
// starts. Actions added later wait in waiting_ for the next flush. flushing_ keeps only one flush
// in flight, so batches run in call order even though flushes finish on a worker thread. The
// moved-from vector is cleared because its contents after the move are unspecified.
void StatusNotifierItem::start_flush() {
  covered_ = std::move(waiting_);
  waiting_.clear();
  flushing_ = true;
  g_dbus_connection_flush(bus_, cancellable_, &on_flushed, this);
}

// Starts the next flush before running this batch, so a handler that calls after_replies only
// appends to waiting_. For example, clicks A and B arrive: A starts flush 1 and B waits. When
// flush 1 ends, flush 2 starts for B and then A runs.
void StatusNotifierItem::on_flushed(GObject* bus, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  g_dbus_connection_flush_finish(G_DBUS_CONNECTION(bus), result, &error);
  // Cancelled means the item is gone. Any other failure (a closed bus) still runs the
  // handlers: they are the program's response to clicks the host did report.
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  g_clear_error(&error);
  if (cancelled) return;
  // The item pointer is used only after the cancellation check, because cancellation comes from
  // the destructor.
  auto* item = static_cast<StatusNotifierItem*>(self);
  std::vector<std::function<void()>> actions = std::move(item->covered_);
  item->covered_.clear();
  item->flushing_ = false;
  if (!item->waiting_.empty()) item->start_flush();
  // A handler may destroy the tray, and this item with it.
  std::weak_ptr<bool> alive = item->alive_;
  // actions is a local vector, so destroying the item inside a handler does not free the loop's
  // storage. The loop only stops before the next handler.
  for (auto& action : actions) {
    if (alive.expired()) return;
    action();
  }
}

// The ToolTip struct holds an icon name, icon pixmaps, a title and a description. Only the title
// carries the tooltip text. "@a(iiay)" takes the floating array from empty_pixmaps.
VariantPtr StatusNotifierItem::tooltip_value() const {
  return own_variant(g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tooltip_.c_str(), ""));
}

// Every method of this interface has an empty reply, so the host is answered before the method is
// mapped to an event. Scroll, and any other method, gives no event. The handler runs through
// after_replies, and on_flushed stops running handlers once the item is gone.
void StatusNotifierItem::on_item_call(GDBusConnection*, const char*, const char*, const char*,
                                      const char* method, GVariant*,
                                      GDBusMethodInvocation* invocation, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  std::optional<TrayIconEvent> event = event_for_item_call(method);
  if (!event || !item->on_icon_event_) return;
  item->after_replies([item, e = *event] { item->on_icon_event_(e); });
}

// Each read returns a new floating value, which GDBus takes. Only Id, Title, IconPixmap, ToolTip
// and ItemIsMenu depend on the item's state; the rest are fixed values for features the item does
// not use. Any other name sets UnknownProperty and returns nullptr.
GVariant* StatusNotifierItem::on_item_property(GDBusConnection*, const char*, const char*,
                                               const char*, const char* name, GError** error,
                                               gpointer self) {
  auto* item = static_cast<const StatusNotifierItem*>(self);
  const std::string_view n = name;
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string(item->id_.c_str());
  if (n == "Title") return g_variant_new_string(item->tooltip_.c_str());
  if (n == "Status") return g_variant_new_string("Active");
  if (n == "WindowId") return g_variant_new_int32(0);
  if (n == "IconPixmap") return icon_pixmaps(item->image_).release();
  if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return empty_pixmaps();
  if (n == "IconName" || n == "OverlayIconName" || n == "AttentionIconName" ||
      n == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (n == "ToolTip") return item->tooltip_value().release();
  if (n == "ItemIsMenu") return g_variant_new_boolean(item->item_is_menu_);
  if (n == "Menu") return g_variant_new_object_path(kMenuPath);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

// Fixed values except TextDirection, which follows set_right_to_left; unknown names fail as in
// on_item_property.
GVariant* StatusNotifierItem::on_menu_property(GDBusConnection*, const char*, const char*,
                                               const char*, const char* name, GError** error,
                                               gpointer self) {
  const auto* item = static_cast<const StatusNotifierItem*>(self);
  const std::string_view n = name;
  if (n == "Version") return g_variant_new_uint32(3);
  if (n == "TextDirection") return g_variant_new_string(item->right_to_left_ ? "rtl" : "ltr");
  if (n == "Status") return g_variant_new_string("normal");
  if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

void StatusNotifierItem::on_menu_call(GDBusConnection*, const char*, const char*, const char*,
                                      const char* method, GVariant* args,
                                      GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<StatusNotifierItem*>(self)->menu_call(method, args, invocation);
}

void StatusNotifierItem::menu_call(const char* method_name, GVariant* args,
                                   GDBusMethodInvocation* invocation) {
  // GDBus has already checked the arguments against the interface description.
  const std::string_view method = method_name;
  // "@as" hands over a referenced variant, which is released once string_set has copied the names.
  // A failed layout is answered as InvalidArgs with the MenuLayout's text.
  if (method == "GetLayout") {
    gint32 parent = 0;
    gint32 depth = 0;
    GVariant* names = nullptr;
    g_variant_get(args, "(ii@as)", &parent, &depth, &names);
    shared::Result<VariantPtr> layout = menu_.layout(parent, depth, string_set(names));
    g_variant_unref(names);
    if (!layout) return return_invalid(invocation, layout.error().text);
    g_dbus_method_invocation_return_value(invocation, layout.value().get());
  } else if (method == "GetGroupProperties") {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(args, "(@ai@as)", &ids, &names);
    VariantPtr reply = menu_.group_properties(int_list(ids), string_set(names));
    g_variant_unref(ids);
    g_variant_unref(names);
    g_dbus_method_invocation_return_value(invocation, reply.get());
  } else if (method == "GetProperty") {
    gint32 id = 0;
    const char* name = nullptr;
    g_variant_get(args, "(i&s)", &id, &name);
    if (!menu_.contains(id)) return return_invalid(invocation, unknown_id_text(id));
    VariantPtr props = menu_.properties(id, {name});
    VariantPtr value = own_variant(g_variant_lookup_value(props.get(), name, nullptr));
    if (!value) return return_invalid(invocation, std::string("no property ") + name);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
  } else if (method == "Event") {
    gint32 id = 0;
    const char* event_id = nullptr;
    // Passing nullptr for "v" and "u" skips the event data and the timestamp.
    g_variant_get(args, "(i&svu)", &id, &event_id, nullptr, nullptr);
    if (!menu_.contains(id)) return return_invalid(invocation, unknown_id_text(id));
    const std::string* item_id = menu_.item_id(id);
    // Only a "clicked" event on an id that maps to a string item id is reported. Other events, and
    // ids without a string id, are answered but give no handler call.
    const bool clicked = item_id != nullptr && std::strcmp(event_id, "clicked") == 0;
    std::string chosen = clicked ? *item_id : std::string();
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (clicked && on_menu_event_) {
      after_replies([this, chosen = std::move(chosen)] { on_menu_event_(chosen); });
    }
  } else if (method == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(args, "(a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    std::vector<std::string> chosen;
    std::size_t count = 0;
    std::size_t failed = 0;
    gint32 id = 0;
    const char* event_id = nullptr;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event_id, nullptr, nullptr)) {
      ++count;
      if (!menu_.contains(id)) {
        ++failed;
        g_variant_builder_add(&errors, "i", id);
        continue;
      }
      const std::string* item_id = menu_.item_id(id);
      if (item_id != nullptr && std::strcmp(event_id, "clicked") == 0) chosen.push_back(*item_id);
    }
    g_variant_iter_free(events);
    if (count > 0 && failed == count) {
      // The builder was never consumed on this path, so it is freed here.
      g_variant_builder_clear(&errors);
      return return_invalid(invocation, "none of the menu items exists");
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    if (!on_menu_event_) return;
    // Clicks are reported after the reply, in the order of the array, one deferred handler per
    // click.
    for (std::string& item_id : chosen) {
      after_replies([this, item_id = std::move(item_id)] { on_menu_event_(item_id); });
    }
  } else if (method == "AboutToShow") {
    gint32 id = 0;
    g_variant_get(args, "(i)", &id);
    if (!menu_.contains(id)) return return_invalid(invocation, unknown_id_text(id));
    // Always answers that no update is needed, because label changes are pushed by
    // ItemsPropertiesUpdated instead.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (method == "AboutToShowGroup") {
    GVariant* ids = nullptr;
    g_variant_get(args, "(@ai)", &ids);
    GVariantBuilder updates;
    g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    for (std::int32_t id : int_list(ids)) {
      if (!menu_.contains(id)) g_variant_builder_add(&errors, "i", id);
    }
    g_variant_unref(ids);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, &errors));
  } else {
    // Any other method name is answered with UnknownMethod.
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method_name);
  }
}

}  // namespace brenvo::main
