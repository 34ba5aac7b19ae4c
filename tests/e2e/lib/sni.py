"""The test process as the desktop's StatusNotifierWatcher on the session bus, and a
client of the items that register with it and of their dbusmenu menus."""
import threading

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from .wait import wait_for  # noqa: E402

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


class Watcher:
    def __init__(self, address=None):
        """The watcher on the run's session bus, or on the bus at `address` (a test's own),
        served then from a main context of its own."""
        self.lock = threading.Lock()
        self.items = []  # (sender unique name, bus name, object path)
        self.host_answers = []  # senders told whether a host is there, once the answer is sent
        if address is None:
            self.context = GLib.MainContext.default()
        else:
            self.context = GLib.MainContext.new()
            self.context.push_thread_default()
        try:
            if address is None:
                self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
            else:
                flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
                self.bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
            self.loop = GLib.MainLoop.new(self.context, False)
            info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
            self.reg_id = self.bus.register_object("/StatusNotifierWatcher", info, self._method, self._property,
                                                   None)
            self.owned = threading.Event()
            self.owner_id = Gio.bus_own_name_on_connection(
                self.bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                lambda *a: self.owned.set(), lambda *a: None)
        finally:
            if address is not None:
                self.context.pop_thread_default()
        self.thread = threading.Thread(target=self.loop.run, daemon=True)
        self.thread.start()
        if not self.owned.wait(30):
            raise RuntimeError("could not own org.kde.StatusNotifierWatcher")

    def _method(self, conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            if service.startswith("/"):
                name, obj = sender, service
            else:
                name, obj = service, "/StatusNotifierItem"
            with self.lock:
                self.items.append((sender, name, obj))
            conn.emit_signal(None, path, iface, "StatusNotifierItemRegistered", GLib.Variant("(s)", (name + obj,)))
        invocation.return_value(None)

    def _property(self, conn, sender, path, iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            with self.lock:
                return GLib.Variant("as", [n + o for _, n, o in self.items])
        if prop == "IsStatusNotifierHostRegistered":
            # Noted after this dispatch, which sends the answer: a call on this connection
            # made after the note reaches the asker behind the answer.
            source = GLib.idle_source_new()
            source.set_callback(lambda *a: self._note_host_answer(sender))
            source.attach(self.context)
            return GLib.Variant("b", True)
        if prop == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def _note_host_answer(self, sender):
        with self.lock:
            self.host_answers.append(sender)
        return False

    def told_of_host(self, pid):
        with self.lock:
            senders = list(self.host_answers)
        return any(self.pid_of(s) == pid for s in senders)

    def pid_of(self, name):
        reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)),
                                   GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def item_of(self, pid, timeout=60):
        """The item that process `pid` registered (waits for the registration)."""
        def find():
            with self.lock:
                items = list(self.items)
            for sender, name, obj in items:
                try:
                    if self.pid_of(sender) == pid:
                        return Item(self.bus, name, obj)
                except GLib.Error:
                    continue
            return None
        return wait_for(find, timeout, f"a tray item of process {pid}", interval=0.2)

    def registered_by(self, pid):
        with self.lock:
            items = list(self.items)
        out = []
        for sender, _, _ in items:
            try:
                if self.pid_of(sender) == pid:
                    out.append(sender)
            except GLib.Error:
                pass
        return out

    def close(self):
        Gio.bus_unown_name(self.owner_id)
        self.bus.unregister_object(self.reg_id)
        self.loop.quit()
        self.thread.join(5)


class Item:
    def __init__(self, bus, name, path):
        self.bus, self.name, self.path = bus, name, path

    def _call(self, path, iface, method, args=None, reply_type=None):
        reply = self.bus.call_sync(self.name, path, iface, method, args,
                                   GLib.VariantType(reply_type) if reply_type else None,
                                   Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack() if reply is not None else None

    def call(self, path, iface, method, signature, args):
        """Any call; its error, if any, is given back instead of raised."""
        try:
            reply = self.bus.call_sync(self.name, path, iface, method,
                                       GLib.Variant(signature, args) if signature else None,
                                       None, Gio.DBusCallFlags.NONE, 10000, None)
            return reply.unpack() if reply is not None else None
        except GLib.Error as e:
            return e

    def prop(self, name):
        return self._call(self.path, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", (ITEM, name)), "(v)")[0]

    def props(self):
        return self._call(self.path, "org.freedesktop.DBus.Properties", "GetAll",
                          GLib.Variant("(s)", (ITEM,)), "(a{sv})")[0]

    def activate(self, x=0, y=0):
        self._call(self.path, ITEM, "Activate", GLib.Variant("(ii)", (x, y)))

    def menu_prop(self, name):
        return self._call(self.menu_path(), "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", (MENU, name)), "(v)")[0]

    def menu_path(self):
        return self.prop("Menu")

    def layout(self):
        """The menu's root children as a list of (id, properties)."""
        _, (root_id, root_props, children) = self._call(
            self.menu_path(), MENU, "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return root_props, [(c[0], c[1]) for c in children]

    def labels(self):
        return [(p.get("type", "standard"), p.get("label")) for _, p in self.layout()[1]]

    def item_id(self, label):
        for i, p in self.layout()[1]:
            if p.get("label") == label:
                return i
        raise KeyError(label)

    def click(self, item_id):
        self._call(self.menu_path(), MENU, "Event",
                   GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)))
