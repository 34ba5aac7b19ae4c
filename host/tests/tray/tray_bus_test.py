#!/usr/bin/python3
"""The tray icon on a real session bus, seen from a watcher and a host played by this script.

Run inside dbus-run-session and an X server:
  tray_bus_test.py HARNESS X11_TRAY_HOST TrayBus.test_NAME
The harness (tray_harness.cpp) prints what its icon's handlers receive and takes commands;
the X11 tray host (x11_tray_host.cpp) embeds the fallback icon and clicks on it.
"""
import os
import subprocess
import sys
import threading
import unittest

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

HARNESS = None
X11_TRAY_HOST = None
WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
WATCHER_IFACE = "org.kde.StatusNotifierWatcher"
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"
DEADLINE_S = 30  # a guard against a hang, not a measurement

WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
  <signal name="StatusNotifierHostUnregistered"/>
</interface></node>"""

# The harness's image: 3 × 2 pixels of RGBA bytes 10, 11, 12, ...
RGBA = bytes(range(10, 10 + 24))
ARGB = b"".join(bytes([RGBA[i + 3], RGBA[i], RGBA[i + 1], RGBA[i + 2]]) for i in range(0, 24, 4))


def new_connection():
    address = os.environ["DBUS_SESSION_BUS_ADDRESS"]
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
             | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def wait_for(condition, what):
    context = GLib.MainContext.default()
    expired = []
    source = GLib.timeout_add_seconds(DEADLINE_S, lambda: expired.append(True) and False)
    while not condition() and not expired:
        context.iteration(True)
    if not expired:
        GLib.source_remove(source)
    if not condition():
        raise AssertionError("never came: " + what)


class Watcher:
    """A StatusNotifierWatcher on its own connection, which records registrations."""

    def __init__(self, host_registered=True, flags=Gio.BusNameOwnerFlags.NONE):
        self.host_registered = host_registered
        self.items = []  # (sender, service)
        self.conn = new_connection()
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.conn.register_object(WATCHER_PATH, info, self._call, self._get, None)
        self.owned = None
        Gio.bus_own_name_on_connection(self.conn, WATCHER_NAME, flags,
                                       lambda *a: setattr(self, "owned", True),
                                       lambda *a: setattr(self, "owned", False))
        wait_for(lambda: self.owned is not None, "the watcher's name")
        assert self.owned, "another watcher holds the name"

    def _call(self, conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            self.items.append((sender, params.unpack()[0]))
        invocation.return_value(None)

    def _get(self, conn, sender, path, iface, name):
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", self.host_registered)
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [s for _, s in self.items])
        return GLib.Variant("i", 0)

    def host_arrives(self):
        self.host_registered = True
        self.conn.emit_signal(None, WATCHER_PATH, WATCHER_IFACE, "StatusNotifierHostRegistered",
                              None)

    def close(self):
        self.conn.close_sync(None)


class Process:
    """A helper program driven through its standard input; its output lines arrive through
    the main loop, and what it writes to standard error is kept (and passed on)."""

    def __init__(self, program, *args):
        self.lines = []
        self.seen = 0
        self.errors = []
        self.proc = subprocess.Popen([program, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, bufsize=1)
        threading.Thread(target=self._read, daemon=True).start()
        self._errors_read = threading.Thread(target=self._read_errors, daemon=True)
        self._errors_read.start()

    def _read_errors(self):
        for line in self.proc.stderr:
            self.errors.append(line)
            sys.stderr.write(line)

    def _read(self):
        for line in self.proc.stdout:
            GLib.idle_add(self._add, line.rstrip("\n"))
        GLib.idle_add(self._add, None)

    def _add(self, line):
        self.lines.append(line)
        return False

    def wait_line(self, match, what=None):
        """The first line among the unread ones that `match` accepts; lines before it are
        skipped."""
        found = []

        def look():
            while self.seen < len(self.lines):
                line = self.lines[self.seen]
                self.seen += 1
                if line is None:
                    raise AssertionError("the harness ended; lines: %r" % self.lines)
                if match(line):
                    found.append(line)
                    return True
            return False

        wait_for(lambda: bool(found) or look(), what or "a harness line")
        return found[0]

    def command(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def close(self):
        if self.proc.poll() is None:
            try:
                self.command("quit")
                self.proc.wait(timeout=DEADLINE_S)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
        self.proc.stdin.close()
        self._errors_read.join(DEADLINE_S)
        return self.proc.returncode


class Harness(Process):
    """The tray program."""

    def __init__(self, *args):
        super().__init__(HARNESS, *args)
        self.pid = int(self.wait_line(lambda l: l.startswith("ready ")).split()[1])
        self.bus_name = "org.kde.StatusNotifierItem-%d-1" % self.pid

    @staticmethod
    def is_report(line):
        return line.split(" ")[0] in ("icon", "menu", "backend")

    def wait_line(self, match, what=None):
        """As Process.wait_line, but a handler's report is never skipped unseen."""
        def strict(line):
            if match(line):
                return True
            if self.is_report(line):
                raise AssertionError("unexpected report: " + line)
            return False
        return super().wait_line(strict, what)

    def next_report(self):
        """The next line that a handler printed (icon, menu or backend)."""
        return self.wait_line(self.is_report, "a handler's report")


class TrayBus(unittest.TestCase):
    def setUp(self):
        self.client = new_connection()
        self.watchers = []
        self.harness = None
        self.tray_host = None

    def tearDown(self):
        if self.harness is not None:
            code = self.harness.close()
            self.assertEqual(code, 0, "the harness did not end cleanly: %r" % self.harness.lines)
        for w in self.watchers:
            w.close()
        if self.tray_host is not None:
            self.tray_host.close()

    # -- helpers ---------------------------------------------------------------------------

    def watcher(self, **kw):
        w = Watcher(**kw)
        self.watchers.append(w)
        return w

    def x11_tray(self):
        self.tray_host = Process(X11_TRAY_HOST)
        self.tray_host.wait_line(lambda l: l == "ready", "the X11 tray")
        return self.tray_host

    def start(self, *args):
        self.harness = Harness(*args)
        return self.harness

    def call(self, path, iface, method, args=None, reply=None):
        return self.client.call_sync(self.harness.bus_name, path, iface, method, args,
                                     GLib.VariantType(reply) if reply else None,
                                     Gio.DBusCallFlags.NO_AUTO_START, -1, None).unpack()

    def call_error(self, path, iface, method, args):
        with self.assertRaises(GLib.Error) as caught:
            self.call(path, iface, method, args)
        return Gio.DBusError.get_remote_error(caught.exception)

    def item_properties(self):
        return self.call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                         GLib.Variant("(s)", (ITEM_IFACE,)), "(a{sv})")[0]

    def layout(self):
        return self.call("/MenuBar", MENU_IFACE, "GetLayout",
                         GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")

    def menu_event(self, numeric_id, event="clicked"):
        self.call("/MenuBar", MENU_IFACE, "Event",
                  GLib.Variant("(isvu)", (numeric_id, event, GLib.Variant("s", ""), 0)))

    def registered(self, watcher):
        wait_for(lambda: any(s == self.harness.bus_name for _, s in watcher.items),
                 "the item's registration")

    def subscribe(self, path, iface):
        got = []
        self.client.signal_subscribe(None, iface, None, path, None, Gio.DBusSignalFlags.NONE,
                                     lambda c, s, p, i, name, params: got.append(
                                         (name, params.unpack())))
        return got

    # -- cases -----------------------------------------------------------------------------

    def test_RegistersWithItsProperties(self):
        w = self.watcher()
        h = self.start()
        self.registered(w)
        self.assertEqual(h.next_report(), "backend status_notifier")
        self.assertEqual(len(w.items), 1)
        props = self.item_properties()
        self.assertEqual(props["Id"], "brenvocompute")
        self.assertEqual(props["Category"], "ApplicationStatus")
        self.assertEqual(props["Status"], "Active")
        self.assertEqual(props["Title"], "Brenvo Compute")
        self.assertEqual(props["ToolTip"], ("", [], "Brenvo Compute", ""))
        self.assertIs(props["ItemIsMenu"], False)
        self.assertEqual(props["Menu"], "/MenuBar")
        self.assertEqual(len(props["IconPixmap"]), 1)
        width, height, pixels = props["IconPixmap"][0]
        self.assertEqual((width, height), (3, 2))
        self.assertEqual(bytes(pixels), ARGB)
        # The types that hosts rely on, as they travel.
        raw = self.client.call_sync(h.bus_name, "/StatusNotifierItem",
                                    "org.freedesktop.DBus.Properties", "Get",
                                    GLib.Variant("(ss)", (ITEM_IFACE, "Menu")), None,
                                    Gio.DBusCallFlags.NONE, -1, None)
        self.assertEqual(raw.get_child_value(0).get_variant().get_type_string(), "o")
        raw = self.client.call_sync(h.bus_name, "/StatusNotifierItem",
                                    "org.freedesktop.DBus.Properties", "Get",
                                    GLib.Variant("(ss)", (ITEM_IFACE, "ToolTip")), None,
                                    Gio.DBusCallFlags.NONE, -1, None)
        self.assertEqual(raw.get_child_value(0).get_variant().get_type_string(), "(sa(iiay)ss)")

    def test_MenuLayoutAndClicks(self):
        self.watcher()
        h = self.start()
        self.assertEqual(h.next_report(), "backend status_notifier")
        revision, (root, root_props, children) = self.layout()
        self.assertEqual(root, 0)
        self.assertEqual(root_props, {"children-display": "submenu"})
        self.assertEqual(children, [
            (1, {"label": "Open Brenvo Compute"}, []),
            (2, {"label": "Pause for 1 hour"}, []),
            (3, {"label": "Resume"}, []),
            (4, {"type": "separator"}, []),
            (5, {"label": "Close the Brenvo Compute window"}, []),
        ])
        # Other events than "clicked", and the separator, choose nothing.
        self.menu_event(2, "hovered")
        self.menu_event(4)
        self.menu_event(0)
        for numeric_id, item in [(1, "open"), (2, "pause"), (3, "resume"), (5, "quit"),
                                 (2, "pause")]:
            self.menu_event(numeric_id)
            self.assertEqual(h.next_report(), "menu " + item)
        # A group of events: unknown ids come back, the rest are carried out in order.
        errors = self.call("/MenuBar", MENU_IFACE, "EventGroup", GLib.Variant("(a(isvu))", ([
            (3, "clicked", GLib.Variant("s", ""), 0), (77, "clicked", GLib.Variant("s", ""), 0),
            (1, "clicked", GLib.Variant("s", ""), 0)],)), "(ai)")[0]
        self.assertEqual(errors, [77])
        self.assertEqual(h.next_report(), "menu resume")
        self.assertEqual(h.next_report(), "menu open")
        self.assertEqual(self.call("/MenuBar", MENU_IFACE, "AboutToShow", GLib.Variant("(i)", (0,)),
                                   "(b)"), (False,))
        self.assertEqual(self.call("/MenuBar", MENU_IFACE, "GetProperty",
                                   GLib.Variant("(is)", (3, "label")), "(v)"), ("Resume",))

    def test_EventIsAnsweredBeforeItsHandlerRuns(self):
        self.watcher()
        h = self.start("--exit-on", "quit")
        self.assertEqual(h.next_report(), "backend status_notifier")
        # The handler ends the process at once; the host still has its answer.
        self.menu_event(5)
        self.assertEqual(h.next_report(), "menu quit")
        self.assertEqual(h.proc.wait(timeout=DEADLINE_S), 0)

    def test_HandlerMayDestroyTheTray(self):
        w = self.watcher()
        h = self.start("--drop-on", "pause")
        self.assertEqual(h.next_report(), "backend status_notifier")
        # Two clicks in one group: the first one's handler destroys the icon, so the second
        # finds nothing to run.
        self.call("/MenuBar", MENU_IFACE, "EventGroup", GLib.Variant("(a(isvu))", ([
            (2, "clicked", GLib.Variant("s", ""), 0),
            (1, "clicked", GLib.Variant("s", ""), 0)],)), "(ai)")
        self.assertEqual(h.next_report(), "menu pause")
        h.wait_line(lambda l: l == "dropped", "the tray's end")
        # The item left the bus; the program goes on.
        wait_for(lambda: not self.client.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", GLib.Variant("(s)", (h.bus_name,)), None, Gio.DBusCallFlags.NONE,
            -1, None).unpack()[0], "the item's name to go")
        h.command("ping")
        self.assertEqual(h.wait_line(lambda l: l == "pong"), "pong")
        self.assertEqual(len(w.items), 1)

    def test_IconCallsBecomeClicks(self):
        self.watcher()
        h = self.start()
        self.assertEqual(h.next_report(), "backend status_notifier")
        for method, args, report in [
                ("Activate", (10, 20), "icon click left up"),
                ("SecondaryActivate", (10, 20), "icon click middle up"),
                ("Scroll", (120, "vertical"), None),
                ("ContextMenu", (10, 20), "icon click right up"),
                ("Activate", (0, 0), "icon click left up")]:
            sig = "(ii)" if method != "Scroll" else "(is)"
            self.call("/StatusNotifierItem", ITEM_IFACE, method, GLib.Variant(sig, args))
            if report:
                self.assertEqual(h.next_report(), report)

    def test_BadCallsGetErrors(self):
        self.watcher()
        h = self.start()
        self.assertEqual(h.next_report(), "backend status_notifier")
        invalid = "org.freedesktop.DBus.Error.InvalidArgs"
        bad = [
            ("/MenuBar", MENU_IFACE, "Event",
             GLib.Variant("(isvu)", (99, "clicked", GLib.Variant("s", ""), 0)), invalid),
            ("/MenuBar", MENU_IFACE, "Event", GLib.Variant("(is)", (1, "clicked")), invalid),
            ("/MenuBar", MENU_IFACE, "GetLayout", GLib.Variant("(iias)", (42, -1, [])), invalid),
            ("/MenuBar", MENU_IFACE, "GetLayout", GLib.Variant("(s)", ("x",)), invalid),
            ("/MenuBar", MENU_IFACE, "GetProperty", GLib.Variant("(is)", (1, "type")), invalid),
            ("/MenuBar", MENU_IFACE, "GetProperty", GLib.Variant("(is)", (-5, "label")), invalid),
            ("/MenuBar", MENU_IFACE, "AboutToShow", GLib.Variant("(i)", (9,)), invalid),
            ("/MenuBar", MENU_IFACE, "EventGroup", GLib.Variant("(a(isvu))", ([
                (9, "clicked", GLib.Variant("s", ""), 0)],)), invalid),
            ("/StatusNotifierItem", ITEM_IFACE, "Activate", GLib.Variant("(s)", ("x",)), invalid),
            ("/StatusNotifierItem", ITEM_IFACE, "Explode", None,
             "org.freedesktop.DBus.Error.UnknownMethod"),
        ]
        for path, iface, method, args, error in bad:
            self.assertEqual(self.call_error(path, iface, method, args), error, method)
        # Nothing of that reached the handlers, and the item still answers.
        self.menu_event(1)
        self.assertEqual(h.next_report(), "menu open")
        self.assertEqual(len(self.layout()[1][2]), 5)

    def test_TextsFollowChanges(self):
        self.watcher()
        h = self.start()
        self.assertEqual(h.next_report(), "backend status_notifier")
        menu_signals = self.subscribe("/MenuBar", MENU_IFACE)
        item_signals = self.subscribe("/StatusNotifierItem", ITEM_IFACE)
        revision = self.layout()[0]

        h.command("text pause Pause_now")
        self.assertEqual(h.wait_line(lambda l: l.startswith("text ")), "text pause true")
        wait_for(lambda: menu_signals, "ItemsPropertiesUpdated")
        self.assertEqual(menu_signals.pop(0),
                         ("ItemsPropertiesUpdated", ([(2, {"label": "Pause__now"})], [])))
        new_revision, (_, _, children) = self.layout()
        self.assertEqual(new_revision, revision)  # a label is not a layout change
        self.assertEqual(children[1], (2, {"label": "Pause__now"}, []))

        h.command("text resume ")
        self.assertEqual(h.wait_line(lambda l: l.startswith("text ")), "text resume true")
        wait_for(lambda: menu_signals, "ItemsPropertiesUpdated for the empty text")
        self.assertEqual(menu_signals.pop(0), ("ItemsPropertiesUpdated", ([], [(3, ["label"])])))
        self.assertEqual(self.layout()[1][2][2], (3, {}, []))

        h.command("text nothing x")
        self.assertEqual(h.wait_line(lambda l: l.startswith("text ")), "text nothing false")
        h.command("text  x")  # the separator's empty id
        self.assertEqual(h.wait_line(lambda l: l.startswith("text ")), "text  false")

        h.command("tooltip Brenvo Rechnen")
        self.assertEqual(h.wait_line(lambda l: l.startswith("tooltip ")), "tooltip true")
        wait_for(lambda: len(item_signals) >= 2, "NewTitle and NewToolTip")
        self.assertEqual(sorted(name for name, _ in item_signals), ["NewTitle", "NewToolTip"])
        props = self.item_properties()
        self.assertEqual(props["ToolTip"], ("", [], "Brenvo Rechnen", ""))
        self.assertEqual(props["Title"], "Brenvo Rechnen")
        # Nothing else moved: the unknown id and the separator sent no signal.
        self.assertEqual(menu_signals, [])
        self.assertEqual(self.layout()[0], revision)

    def test_LateWatcherGetsTheRegistration(self):
        h = self.start()
        self.assertEqual(h.next_report(), "backend status_icon")
        w = self.watcher()
        self.registered(w)
        self.assertEqual(h.next_report(), "backend status_notifier")
        self.assertEqual(self.item_properties()["Id"], "brenvocompute")

    def test_RestartedWatcherGetsTheRegistration(self):
        first = self.watcher()
        h = self.start()
        self.registered(first)
        self.assertEqual(h.next_report(), "backend status_notifier")
        first.close()
        self.watchers.remove(first)
        self.assertEqual(h.next_report(), "backend status_icon")
        second = self.watcher()
        self.registered(second)
        self.assertEqual(h.next_report(), "backend status_notifier")
        self.assertEqual(len(second.items), 1)
        # Still the same item, and it still works.
        self.call("/StatusNotifierItem", ITEM_IFACE, "Activate", GLib.Variant("(ii)", (0, 0)))
        self.assertEqual(h.next_report(), "icon click left up")

    def test_ReplacingWatcherGetsTheRegistration(self):
        first = self.watcher(flags=Gio.BusNameOwnerFlags.ALLOW_REPLACEMENT)
        h = self.start()
        self.registered(first)
        self.assertEqual(h.next_report(), "backend status_notifier")
        # The new owner takes the name while the old one stays connected.
        second = self.watcher(flags=Gio.BusNameOwnerFlags.REPLACE)
        self.registered(second)
        self.assertEqual(len(first.items), 1)
        self.assertEqual(len(second.items), 1)
        self.assertEqual(second.items[0][0], self.client.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetNameOwner", GLib.Variant("(s)", (h.bus_name,)), None,
            Gio.DBusCallFlags.NONE, -1, None).unpack()[0])
        # Between the two owners the fallback may have been shown; it ends on the item.
        report = h.next_report()
        if report == "backend status_icon":
            report = h.next_report()
        self.assertEqual(report, "backend status_notifier")

    def test_WatcherWithoutHostKeepsTheFallback(self):
        w = self.watcher(host_registered=False)
        h = self.start()
        self.registered(w)
        self.assertEqual(h.next_report(), "backend status_icon")
        w.host_arrives()
        self.assertEqual(h.next_report(), "backend status_notifier")

    def test_NoWatcherUsesTheFallback(self):
        h = self.start()
        self.assertEqual(h.next_report(), "backend status_icon")
        # The fallback keeps its texts; the item stays exported for a later watcher.
        h.command("text open Open")
        self.assertEqual(h.wait_line(lambda l: l.startswith("text ")), "text open true")
        h.command("tooltip Other")
        self.assertEqual(h.wait_line(lambda l: l.startswith("tooltip ")), "tooltip true")
        self.assertEqual(self.layout()[1][2][0], (1, {"label": "Open"}, []))


    def test_FallbackReportsButtonsAndOpensTheMenu(self):
        tray = self.x11_tray()
        h = self.start()
        self.assertEqual(h.next_report(), "backend status_icon")
        tray.wait_line(lambda l: l == "docked", "the icon in the X11 tray")
        for command, reports in [
                ("click 1", ["icon click left down", "icon click left up"]),
                ("click 2", ["icon click middle down", "icon click middle up"]),
                ("double 1", ["icon click left down", "icon click left up",
                              "icon click left down", "icon double_click left down",
                              "icon click left up"]),
                ("click 3", ["icon click right down", "icon click right up"])]:
            tray.command(command)
            for report in reports:
                self.assertEqual(h.next_report(), report, command)
        # Only the right release opened the menu: a menu from one of the left clicks would
        # have been mapped, and reported, before this one.
        menu = tray.wait_line(lambda l: l.startswith("popup _NET_WM_WINDOW_TYPE_POPUP_MENU"),
                              "the menu")
        self.assertEqual([l for l in tray.lines if l == menu], [menu])
        tray.command("key Down")
        tray.command("key Return")
        self.assertEqual(h.next_report(), "menu open")
        tray.wait_line(lambda l: l == "popup-hidden", "the menu closing")

    def test_FallbackDocksWithoutAWarning(self):
        # The fallback docked in an X11 tray, start after start: GTK says nothing. (A
        # status icon shown and withdrawn again while the tray docks it made GDK fail an
        # assertion in most starts.)
        for _ in range(5):
            tray = self.x11_tray()
            h = self.start()
            self.assertEqual(h.next_report(), "backend status_icon")
            tray.wait_line(lambda l: l == "docked", "the icon in the X11 tray")
            # The icon answers clicks, so its events have all been taken in.
            tray.command("click 1")
            self.assertEqual(h.next_report(), "icon click left down")
            self.assertEqual(h.next_report(), "icon click left up")
            self.assertEqual(h.close(), 0)
            self.assertEqual([e for e in h.errors if "Gdk" in e or "Gtk" in e or "GLib" in e], [])
            tray.close()
            self.harness = self.tray_host = None

    def test_FallbackGivesWayToAWatcherAndComesBack(self):
        tray = self.x11_tray()
        h = self.start()
        self.assertEqual(h.next_report(), "backend status_icon")
        tray.wait_line(lambda l: l == "docked", "the icon in the X11 tray")
        w = self.watcher()
        self.registered(w)
        self.assertEqual(h.next_report(), "backend status_notifier")
        tray.wait_line(lambda l: l == "undocked", "the fallback icon leaving")
        w.close()
        self.watchers.remove(w)
        self.assertEqual(h.next_report(), "backend status_icon")
        tray.wait_line(lambda l: l == "docked", "the fallback icon again")
        tray.command("click 1")
        self.assertEqual(h.next_report(), "icon click left down")
        self.assertEqual(h.next_report(), "icon click left up")


if __name__ == "__main__":
    HARNESS = sys.argv.pop(1)
    X11_TRAY_HOST = sys.argv.pop(1)
    unittest.main(verbosity=2)
