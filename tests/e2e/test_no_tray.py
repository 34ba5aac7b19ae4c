"""A desktop without any tray host (no StatusNotifierWatcher on the bus, no X11 system tray,
as openbox alone has none): the program says once that no tray was found, closing the window
ends it as the tray's quit does while the agent keeps running, and once a tray host appears
the icon is there and closing only hides the window again."""
import os

from lib.base import E2ETest, Run, pids_named
from lib.bus import PrivateBus
from lib.programs import run
from lib.sni import Watcher
from lib.wait import wait_for
from lib.windows import in_front, shown

NO_TRAY = "no system tray was found"


class NoTrayTests(E2ETest):
    def session_without_tray(self, p, kind):
        """The environment of a session with no tray host: a bus of its own with nothing on
        it, or no bus at all."""
        env = dict(p.env)
        if kind == "no bus":
            env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={p.root}/no-bus"
        else:
            bus = PrivateBus(p)
            self.addCleanup(bus.close)
            env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        return env

    def said_once(self, prog, p):
        wait_for(lambda: NO_TRAY in prog.stderr(), 60, "the program to say that no tray was found")
        self.assertEqual(prog.stderr().count(NO_TRAY), 1, prog.stderr())
        self.assertEqual(p.program_log().count(NO_TRAY), 1, p.program_log())

    def test_without_a_tray_closing_the_window_ends_the_program(self):
        for kind in ("a bus without a watcher", "no bus"):
            with self.subTest(kind):
                p = self.new_profile()
                env = self.session_without_tray(p, kind)
                agent = self.agent(p)
                prog = self.start_program(p, env=env)
                wid = shown(prog)
                self.said_once(prog, p)
                agent.wait_up(60)
                agent_pids = agent.pids()
                Run.x.close(wid)
                self.assertEqual(prog.wait_exit(30), 0)
                self.assertTrue(agent.answers(), "the agent ended with the program")
                self.assertEqual(agent.pids(), agent_pids)
                p.kill_all()

    def test_without_a_tray_a_background_start_says_why_and_a_later_start_shows_it(self):
        p = self.new_profile()
        env = self.session_without_tray(p, "a bus without a watcher")
        prog = self.start_program(p, ["--background"], env=env)
        self.said_once(prog, p)
        self.assertEqual(run(p, [Run.bins.program], env=env).returncode, 0)
        wid = shown(prog)
        wait_for(lambda: in_front(wid), 30, "the window in front")
        Run.x.close(wid)
        self.assertEqual(prog.wait_exit(30), 0)

    def test_a_tray_host_that_appears_later_takes_the_icon_and_closing_hides_again(self):
        p = self.new_profile()
        env = self.session_without_tray(p, "a bus without a watcher")
        prog = self.start_program(p, env=env)
        wid = shown(prog)
        self.said_once(prog, p)
        watcher = Watcher(env["DBUS_SESSION_BUS_ADDRESS"])
        self.addCleanup(watcher.close)
        item = watcher.item_of(prog.pid)
        self.assertEqual(item.prop("Id"), "brenvocompute")
        # The program takes in the host with the watcher's answer; a call to the item made
        # after that answer reaches it behind the answer, so the program has taken it in.
        wait_for(lambda: watcher.told_of_host(prog.pid), 30, "the watcher's answer that a host is there")
        self.assertEqual(item.prop("Id"), "brenvocompute")
        Run.x.close(wid)
        wait_for(lambda: not Run.x.viewable(wid) or not prog.running(), 30, "the window closed")
        self.assertTrue(prog.running())
        item.activate()
        wait_for(lambda: in_front(wid), 30, "the window shown from the tray")
        self.assertEqual(prog.stderr().count(NO_TRAY), 1, prog.stderr())
        self.assertEqual(pids_named(p, "BrenvoCompute"), [prog.pid])
