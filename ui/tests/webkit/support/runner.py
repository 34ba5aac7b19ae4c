"""Shows pages in WebKitGTK for the page's tests: one GTK window holding a WebKit2 web view,
driven by JSON lines on standard input, one answer line on standard output for each.

  {"id": 1, "op": "load", "url": ..., "fresh": bool}   loads the address (in a new view)
  {"id": 2, "op": "eval", "body": ...}                  runs an async function body; its JSON
  {"id": 3, "op": "keys", "keys": ["Tab", "shift+Tab"]} key presses, as a keyboard sends them
  {"id": 4, "op": "size", "width": w, "height": h}      the window's (and so the view's) size
  {"id": 5, "op": "xid"}                                 the X window, for screenshots
  {"id": 6, "op": "scripts", "sources": [...]}           scripts run before each page's own
  {"id": 7, "op": "type", "text": "1,5"}                 the text typed, one key per character
  {"id": 8, "op": "popups"}                              how many pop-up windows are shown
  {"id": 9, "op": "clipboard", "text": "9:45 PM"}       the desktop's clipboard holds the text
  {"id": 10, "op": "click", "x": 10, "y": 20}            a press and release of the mouse's
                                                         first button at that point of the view

Answers are {"id": n, "ok": value} or {"id": n, "err": text}. Standard input closing ends
the program."""
import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gdk, GLib, Gtk, WebKit2  # noqa: E402

KEYS = {"Tab": "Tab", "Enter": "Return", "Space": "space", "ArrowRight": "Right", "ArrowLeft": "Left",
        "ArrowUp": "Up", "ArrowDown": "Down", "Home": "Home", "End": "End", "Escape": "Escape"}


class Runner:
    def __init__(self):
        self.context = WebKit2.WebContext.new_ephemeral()
        self.scripts = WebKit2.UserContentManager()
        self.window = Gtk.Window()
        self.window.set_default_size(1100, 800)
        self.window.set_size_request(200, 200)
        self.view = None
        self.pending_load = None
        self.new_view()
        self.window.show_all()
        self.keyboard = Gdk.Display.get_default().get_default_seat().get_keyboard()
        self.pointer = Gdk.Display.get_default().get_default_seat().get_pointer()
        self.window.connect("map-event", self.focus_window)
        GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                          GLib.IOCondition.IN | GLib.IOCondition.HUP, self.on_input)
        self.buffer = b""

    def new_view(self):
        if self.view is not None:
            self.window.remove(self.view)
            self.view.destroy()
        view = WebKit2.WebView(web_context=self.context, user_content_manager=self.scripts)
        settings = view.get_settings()
        settings.set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
        settings.set_enable_write_console_messages_to_stdout(False)
        view.connect("load-changed", self.on_load_changed)
        view.connect("load-failed", self.on_load_failed)
        self.window.add(view)
        view.show()
        view.grab_focus()
        self.view = view

    def focus_window(self, *_):
        # Without a window manager nothing gives the window the keyboard focus (GDK then sets
        # it itself); the page's focus styles need a focused window, as in a real session.
        self.window.get_window().focus(Gdk.CURRENT_TIME)
        return False

    def reply(self, rid, **kw):
        sys.stdout.write(json.dumps(dict(id=rid, **kw)) + "\n")
        sys.stdout.flush()

    def on_input(self, channel, condition):
        chunk = os.read(sys.stdin.fileno(), 1 << 20)
        if not chunk:
            Gtk.main_quit()
            return False
        self.buffer += chunk
        while b"\n" in self.buffer:
            line, self.buffer = self.buffer.split(b"\n", 1)
            if line.strip():
                self.handle(json.loads(line))
        return True

    def handle(self, msg):
        rid, op = msg["id"], msg["op"]
        try:
            if op == "load":
                if msg.get("fresh"):
                    self.new_view()
                self.pending_load = rid
                self.view.load_uri(msg["url"])
            elif op == "scripts":
                self.scripts.remove_all_scripts()
                for source in msg["sources"]:
                    self.scripts.add_script(WebKit2.UserScript.new(
                        source, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                        WebKit2.UserScriptInjectionTime.START, None, None))
                self.reply(rid, ok=None)
            elif op == "eval":
                self.view.call_async_javascript_function(
                    msg["body"], -1, None, None, None, None, self.on_eval, rid)
            elif op == "keys":
                for k in msg["keys"]:
                    self.press(k)
                self.reply(rid, ok=None)
            elif op == "type":
                for ch in msg["text"]:
                    self.press_keyval(Gdk.unicode_to_keyval(ord(ch)), Gdk.ModifierType(0))
                self.reply(rid, ok=None)
            elif op == "clipboard":
                Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(msg["text"], -1)
                self.reply(rid, ok=None)
            elif op == "size":
                self.window.resize(msg["width"], msg["height"])
                self.reply(rid, ok=None)
            elif op == "popups":
                # What the engine opens natively (a list's menu) is a pop-up window of
                # the program's own.
                shown = [w for w in Gtk.Window.list_toplevels()
                         if w.get_window_type() == Gtk.WindowType.POPUP and w.get_visible()]
                self.reply(rid, ok=len(shown))
            elif op == "click":
                self.click(float(msg["x"]), float(msg["y"]))
                self.reply(rid, ok=None)
            elif op == "xid":
                self.reply(rid, ok=self.window.get_window().get_xid())
            else:
                self.reply(rid, err=f"unknown op {op}")
        except Exception as e:  # noqa: BLE001 - every fault goes back to the test
            self.reply(rid, err=str(e))

    def on_load_changed(self, view, event):
        if event == WebKit2.LoadEvent.FINISHED and self.pending_load is not None:
            rid, self.pending_load = self.pending_load, None
            self.reply(rid, ok=view.get_uri())

    def on_load_failed(self, view, event, uri, error):
        if self.pending_load is not None:
            rid, self.pending_load = self.pending_load, None
            self.reply(rid, err=f"load failed: {uri}: {error.message}")
        return True

    def on_eval(self, view, result, rid):
        try:
            value = view.call_async_javascript_function_finish(result)
            text = value.to_json(0) if value is not None and not value.is_undefined() else None
            self.reply(rid, ok=None if text is None else json.loads(text))
        except Exception as e:  # noqa: BLE001
            self.reply(rid, err=getattr(e, "message", str(e)))

    def press(self, chord):
        parts = chord.split("+")
        name = parts[-1]
        state = Gdk.ModifierType(0)
        for mod in parts[:-1]:
            state |= {"shift": Gdk.ModifierType.SHIFT_MASK, "ctrl": Gdk.ModifierType.CONTROL_MASK,
                      "alt": Gdk.ModifierType.MOD1_MASK}[mod.lower()]
        keyval = Gdk.keyval_from_name("ISO_Left_Tab" if name == "Tab" and state & Gdk.ModifierType.SHIFT_MASK else KEYS.get(name, name))
        self.press_keyval(keyval, state)

    def press_keyval(self, keyval, state):
        ok, keys = Gdk.Keymap.get_for_display(Gdk.Display.get_default()).get_entries_for_keyval(keyval)
        code = keys[0].keycode if ok and keys else 0
        for kind in (Gdk.EventType.KEY_PRESS, Gdk.EventType.KEY_RELEASE):
            ev = Gdk.Event.new(kind)
            ev.key.window = self.view.get_window()
            ev.key.send_event = False
            ev.key.time = Gtk.get_current_event_time()
            ev.key.state = state
            ev.key.keyval = keyval
            ev.key.hardware_keycode = code
            ev.key.length = 0
            ev.set_device(self.keyboard)
            Gtk.main_do_event(ev)

    def click(self, x, y):
        window = self.view.get_window()
        _, ox, oy = window.get_origin()
        motion = Gdk.Event.new(Gdk.EventType.MOTION_NOTIFY)
        motion.motion.window = window
        motion.motion.send_event = False
        motion.motion.time = Gtk.get_current_event_time()
        motion.motion.x, motion.motion.y = x, y
        motion.motion.x_root, motion.motion.y_root = ox + x, oy + y
        motion.set_device(self.pointer)
        Gtk.main_do_event(motion)
        for kind, state in ((Gdk.EventType.BUTTON_PRESS, 0), (Gdk.EventType.BUTTON_RELEASE, Gdk.ModifierType.BUTTON1_MASK)):
            ev = Gdk.Event.new(kind)
            ev.button.window = window
            ev.button.send_event = False
            ev.button.time = Gtk.get_current_event_time()
            ev.button.x, ev.button.y = x, y
            ev.button.x_root, ev.button.y_root = ox + x, oy + y
            ev.button.button = 1
            ev.button.state = Gdk.ModifierType(state)
            ev.set_device(self.pointer)
            Gtk.main_do_event(ev)


if __name__ == "__main__":
    Runner()
    Gtk.main()
