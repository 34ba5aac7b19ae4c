"""The tray item over the session bus, with this test process as the StatusNotifierWatcher:
its properties, its menu and texts in the page's language, what each menu entry and a
primary click do, that other events and malformed calls do nothing, and that quit ends the
program at once even with requests to a hung agent in flight."""
import os
import time

from gi.repository import GLib

from lib.base import E2ETest, Run, catalogue, program_pid
from lib.relay import AgentRelay
from lib.wait import wait_for
from lib.windows import in_front, shown, stays_hidden

ENTRIES = ("open", "pause", "resume", None, "quit")


def expected_menu(locale):
    return [("separator", None) if e is None else ("standard", catalogue("host", locale, "tray", e)) for e in ENTRIES]


class TrayTests(E2ETest):
    def test_item_menu_and_actions(self):
        p = self.new_profile()
        # The relay shows when the page is past its start: see below.
        relay = AgentRelay(p, Run.bins)
        self.addCleanup(relay.close)
        agent = self.agent(p)
        prog = self.start_program(p, ["--background"])
        item = Run.watcher.item_of(prog.pid)
        props = item.props()
        self.assertEqual(props["Id"], "brenvocompute")
        self.assertEqual(props["ToolTip"][2], catalogue("host", "en", "tray", "tooltip"))
        self.assertFalse(props.get("ItemIsMenu", False), "a primary click must reach Activate, not open the menu")
        self.assertTrue(props["Menu"].startswith("/"))
        self.assertTrue(props["IconPixmap"], "an icon image")
        for w, h, data in props["IconPixmap"]:
            self.assertGreater(w, 0)
            self.assertEqual(len(data), w * h * 4, "ARGB32 pixels")
        root, children = item.layout()
        self.assertEqual(root.get("children-display"), "submenu")
        self.assertEqual(item.labels(), expected_menu("en"))
        for _, entry in children:
            self.assertNotEqual(entry.get("enabled", True), False, entry)
        self.assertTrue(stays_hidden(prog), "started with --background: a window")

        # Pause and resume reach the agent.
        agent.wait_up(proc=relay.agent)
        item.click(item.item_id(catalogue("host", "en", "tray", "pause")))
        settings = wait_for(lambda: (lambda s: s if s["paused_until_ms"] else None)(agent.request("settings.get")),
                            30, "the agent to be paused")
        minutes = (settings["paused_until_ms"] - time.time() * 1000) / 60000
        self.assertTrue(55 < minutes <= 60.5, f"paused for {minutes:.1f} minutes, not 60")
        self.assertEqual(agent.status()["status"]["decision"].get("reason"), "paused_by_user")
        item.click(item.item_id(catalogue("host", "en", "tray", "resume")))
        wait_for(lambda: agent.request("settings.get")["paused_until_ms"] is None, 30, "the agent to resume")

        # While the agent is down, pause is dropped: nothing starts the agent. The page's
        # start makes sure of the agent once (ensure_core) and would start it again: wait
        # until the program has asked for the status three times (the start-up task's probe,
        # ensure_core's probe, then the page's first status), so that its start is over.
        wait_for(lambda: len(relay.times_of("status", pid=prog.pid)) >= 3, 60, "the page past its start")
        agent.kill()
        clicked = time.monotonic()
        item.click(item.item_id(catalogue("host", "en", "tray", "pause")))
        # The pause reaches the socket and fails there. A start, if the failure made one, would
        # come from the same reply on the program's main loop; the page's next two polls,
        # answered on that loop after it, show that the program has gone past it.
        paused_at = wait_for(lambda: (relay.times_of("pause", since=clicked, pid=prog.pid) or [None])[0], 30,
                             "the pause to reach the socket")
        wait_for(lambda: len(relay.times_of("status", since=paused_at, pid=prog.pid)) >= 2, 60,
                 "the page to poll twice after the pause")
        self.assertEqual(agent.pids(), [], "pause started the agent")
        self.assertTrue(prog.running())
        agent.start()

        # Activate (a primary click) and "open" bring the window to the front from every state.
        item.activate()
        wid = shown(prog)
        self.shot("activated")
        cover = []

        def close():
            Run.x.close(wid)
            wait_for(lambda: not Run.x.viewable(wid), 30, "the window hidden")

        def minimise():
            Run.x.minimise(wid)
            wait_for(lambda: Run.x.minimised(wid), 30, "the window minimised")

        def bury():
            cover.append(Run.x.open_cover_window())
            wait_for(lambda: Run.x.active() not in (None, wid), 30, "another window in front")

        open_id = item.item_id(catalogue("host", "en", "tray", "open"))
        actions = {"Activate": item.activate, "open": lambda: item.click(open_id)}
        for state, hide in (("closed", close), ("minimised", minimise), ("behind another window", bury)):
            for name, action in actions.items():
                with self.subTest(f"{name} while {state}"):
                    hide()
                    action()
                    wait_for(lambda: in_front(wid), 30, "the window restored and focused")
                    for c in cover:
                        c.kill()
                        c.wait()
                    cover.clear()

        # Quit ends the program with 0; the agent keeps running.
        agent.wait_up()
        agent_pids = agent.pids()
        item.click(item.item_id(catalogue("host", "en", "tray", "quit")))
        self.assertEqual(prog.wait_exit(30), 0)
        self.assertTrue(agent.answers(), "the agent still runs after quit")
        self.assertEqual(agent.pids(), agent_pids)

    def test_menu_follows_set_locale(self):
        p = self.new_profile()
        d = self.driver(p)
        d.wait("return typeof booted !== 'undefined' && booted", 60, "the page to start")
        item = Run.watcher.item_of(program_pid(p))
        wait_for(lambda: item.labels() == expected_menu("en"), 30, "the English menu")
        self.assertEqual(d.invoke("set_locale", {"locale": "de"}), ["ok", "de"])
        wait_for(lambda: item.labels() == expected_menu("de"), 30, "the German menu")
        self.assertEqual(item.prop("ToolTip")[2], catalogue("host", "de", "tray", "tooltip"))
        self.assertEqual(d.invoke("set_locale", {"locale": "pt_br"}), ["ok", "pt-BR"])
        wait_for(lambda: item.labels() == expected_menu("pt-BR"), 30, "the Portuguese menu")
        self.assertEqual(item.menu_prop("TextDirection"), "ltr")
        # Arabic reads right to left, the menu with it; and back.
        self.assertEqual(d.invoke("set_locale", {"locale": "ar"}), ["ok", "ar"])
        wait_for(lambda: item.labels() == expected_menu("ar"), 30, "the Arabic menu")
        self.assertEqual(item.menu_prop("TextDirection"), "rtl")
        self.assertEqual(d.invoke("set_locale", {"locale": "fr"}), ["ok", "fr"])
        wait_for(lambda: item.labels() == expected_menu("fr"), 30, "the French menu")
        self.assertEqual(item.menu_prop("TextDirection"), "ltr")

    def test_other_events_and_bad_calls_change_nothing(self):
        p = self.new_profile()
        agent = self.agent(p)
        prog = self.start_program(p, ["--background"])
        item = Run.watcher.item_of(prog.pid)
        agent.wait_up(60)
        quit_id = item.item_id(catalogue("host", "en", "tray", "quit"))
        pause_id = item.item_id(catalogue("host", "en", "tray", "pause"))
        menu = item.menu_path()
        # Menu events other than a click, on the entries that act; clicks on ids that act on
        # nothing; then calls with arguments of the wrong kind, and the item's other methods.
        for kind in ("hovered", "opened", "closed", "CLICKED", "clicked "):
            for entry in (quit_id, pause_id):
                item.call(menu, "com.canonical.dbusmenu", "Event", "(isvu)", (entry, kind, GLib.Variant("i", 0), 0))
        for entry in (0, -1, 2 ** 31 - 1, 4242):
            item.call(menu, "com.canonical.dbusmenu", "Event", "(isvu)", (entry, "clicked", GLib.Variant("s", "x"), 0))
        bad_calls = [
            (menu, "com.canonical.dbusmenu", "Event", "(s)", ("clicked",)),
            (menu, "com.canonical.dbusmenu", "GetLayout", "(iias)", (4242, -1, [])),
            (menu, "com.canonical.dbusmenu", "GetGroupProperties", "(aias)", ([quit_id, 4242, -7], [])),
            (menu, "com.canonical.dbusmenu", "GetProperty", "(is)", (4242, "label")),
            (menu, "com.canonical.dbusmenu", "AboutToShow", "(i)", (4242,)),
            (menu, "com.canonical.dbusmenu", "EventGroup", "(a(isvu))", ([(quit_id, "hovered", GLib.Variant("i", 0), 0)],)),
            (item.path, "org.kde.StatusNotifierItem", "Activate", "(s)", ("now",)),
            (item.path, "org.kde.StatusNotifierItem", "SecondaryActivate", "(ii)", (1, 1)),
            (item.path, "org.kde.StatusNotifierItem", "ContextMenu", "(ii)", (1, 1)),
            (item.path, "org.kde.StatusNotifierItem", "Scroll", "(is)", (3, "vertical")),
            (item.path, "org.kde.StatusNotifierItem", "NoSuchMethod", None, None),
        ]
        for call in bad_calls:
            item.call(*call)
        # Nothing of that ended the program, paused the agent or showed the window.
        self.assertTrue(prog.running(), "the program ended")
        self.assertIsNone(agent.request("settings.get")["paused_until_ms"], "the agent was paused")
        self.assertTrue(stays_hidden(prog), "the window was shown")
        self.assertEqual(item.labels(), expected_menu("en"))
        item.click(quit_id)
        self.assertEqual(prog.wait_exit(30), 0)

    def test_quit_ends_with_0_while_requests_to_a_hung_agent_are_in_flight(self):
        p = self.new_profile()
        hung = HungAgent(p)
        self.addCleanup(hung.close)
        prog = self.start_program(p, ["--background"])
        item = Run.watcher.item_of(prog.pid)
        wait_for(lambda: hung.connections, 60, "the start-up task's probe to reach the agent")
        item.click(item.item_id(catalogue("host", "en", "tray", "pause")))
        wait_for(lambda: len(hung.connections) >= 2, 60, "the pause request to reach the agent")
        item.click(item.item_id(catalogue("host", "en", "tray", "quit")))
        self.assertEqual(prog.wait_exit(60), 0)


class HungAgent:
    """An agent that takes every connection and reads the request, but never answers."""

    def __init__(self, profile):
        import hashlib
        import socket
        import threading
        user = profile.env.get("USERNAME", profile.env.get("USER", "user"))
        digits = hashlib.sha256(user.encode()).hexdigest()[:12]
        os.makedirs(profile.agent_dir, mode=0o700, exist_ok=True)
        token = os.path.join(profile.agent_dir, "control.token")
        with open(os.open(token, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write("ab" * 32)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(os.path.join(profile.runtime_dir, f"brenvo-core-{digits}"))
        self.sock.listen(64)
        self.connections = []
        self.open = True
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while self.open:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.connections.append(conn)

    def close(self):
        self.open = False
        self.sock.close()
        for c in self.connections:
            c.close()
