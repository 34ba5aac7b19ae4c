"""One running instance per session and its window, seen through the window manager: a
second start brings the running window back and ends with 0 (also when the running instance
does not answer, and without a session bus), "--background" starts hidden with the tray
present, the window's configured title and sizes, closing only hides, the autostart entry
starts the program hidden, and the start-up task makes sure of the agent."""
import os
import re
import shlex
import shutil
import signal
import subprocess

from lib.base import NO_BUS, E2ETest, Run, pids_named, process_age
from lib.programs import run
from lib.root_events import RootEvents
from lib.wait import wait_for
from lib.windows import in_front, shown, stays_hidden


class InstanceTests(E2ETest):
    def test_a_second_start_shows_the_running_window_and_ends_with_0(self):
        p = self.new_profile()
        prog = self.start_program(p)
        wid = shown(prog)
        other = os.path.join(p.root, "elsewhere")
        os.makedirs(other)
        cover = None

        def minimise():
            Run.x.minimise(wid)
            wait_for(lambda: Run.x.minimised(wid), 30, "the window minimised")

        def close():
            Run.x.close(wid)
            wait_for(lambda: not Run.x.viewable(wid), 30, "the window hidden")

        def bury():
            nonlocal cover
            cover = Run.x.open_cover_window()
            wait_for(lambda: Run.x.active() not in (None, wid), 30, "another window in front")

        cases = [
            ("no arguments, minimised", [], p.home, minimise),
            ("--background, closed", ["--background"], p.home, close),
            ("other arguments, behind another window", ["--verbose", "x", "--Background"], p.home, bury),
            ("another folder, closed", [], other, close),
            ("--background, minimised", ["--background", "app://elsewhere/"], "/", minimise),
            ("GLib's own options, closed", ["--gapplication-service"], p.home, close),
            ("GLib's own options, minimised", ["--gapplication-app-id=org.example.other", "-h"], p.home, minimise),
        ]
        for name, args, cwd, hide in cases:
            with self.subTest(name):
                hide()
                second = run(p, [Run.bins.program, *args], cwd=cwd, timeout=60)
                self.assertEqual(second.returncode, 0, second.stderr)
                wait_for(lambda: in_front(wid), 30, "the running window restored and focused")
                self.assertTrue(prog.running())
                self.assertEqual(pids_named(p, "BrenvoCompute"), [prog.pid], "only the first instance runs")
                self.assertEqual(len(Run.watcher.registered_by(prog.pid)), 1, "one tray item")
                if cover:
                    cover.kill()
                    cover.wait()
                    cover = None
        self.shot("front")

    def test_a_second_start_ends_with_0_when_the_running_instance_does_not_answer(self):
        p = self.new_profile()
        prog = self.start_program(p)
        wid = shown(prog)
        os.kill(prog.pid, signal.SIGSTOP)
        self.addCleanup(lambda: prog.running() and os.kill(prog.pid, signal.SIGCONT))
        try:
            second = run(p, [Run.bins.program], timeout=120)
        except subprocess.TimeoutExpired:
            self.fail("a second start still waits for a running instance that does not answer")
        finally:
            os.kill(prog.pid, signal.SIGCONT)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertEqual(pids_named(p, "BrenvoCompute"), [prog.pid], "the second start kept running")
        self.assertTrue(prog.running())
        self.assertTrue(Run.x.viewable(wid))

    def test_a_second_start_without_a_display_hands_over_and_ends_with_0(self):
        # For instance from a terminal of the same session that has no display variable: the
        # hand-over goes over the session bus and needs no display.
        p = self.new_profile()
        prog = self.start_program(p)
        wid = shown(prog)
        Run.x.close(wid)
        wait_for(lambda: not Run.x.viewable(wid), 30, "the window hidden")
        env = {k: v for k, v in p.env.items() if k != "DISPLAY"}
        second = run(p, [Run.bins.program], env=env)
        self.assertEqual(second.returncode, 0, second.stderr)
        wait_for(lambda: in_front(wid), 30, "the running window restored and focused")

    def test_without_a_session_bus_a_second_start_ends_with_0(self):
        p = self.new_profile()
        # A bus address that leads nowhere: GLib then runs every start as a primary, and only
        # the program's own lock in the runtime folder keeps the second one out.
        p.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={p.root}/no-bus"
        prog = self.start_program(p)
        shown(prog)
        self.agent(p).wait_up(60)
        second = run(p, [Run.bins.program], timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertEqual(pids_named(p, "BrenvoCompute"), [prog.pid], "two instances run")
        self.assertTrue(prog.running())

    def test_a_running_copy_without_the_bus_keeps_every_later_start_out(self):
        # The first copy holds the lock in the runtime folder; a later start, with the bus or
        # without it, with a display or without one, wakes it and ends with 0.
        cases = [
            ("first without the bus, second with it", True, {}),
            ("both without the bus", True, {"DBUS_SESSION_BUS_ADDRESS": NO_BUS}),
            ("second without the bus and the display", True, {"DBUS_SESSION_BUS_ADDRESS": NO_BUS, "DISPLAY": None}),
            ("first with the bus, second without the bus and the display", False,
             {"DBUS_SESSION_BUS_ADDRESS": NO_BUS, "DISPLAY": None}),
        ]
        for name, first_without_bus, second_env in cases:
            with self.subTest(name):
                p = self.new_profile()
                prog, wid, _ = self.start_first_copy(p, without_bus=first_without_bus)
                env = {k: v for k, v in {**p.env, **second_env}.items() if v is not None}
                second = run(p, [Run.bins.program, "--background"], env=env, timeout=60)
                self.assertEqual(second.returncode, 0, second.stderr)
                wait_for(lambda: in_front(wid), 30, "the running window restored and focused")
                self.assertEqual(pids_named(p, "BrenvoCompute"), [prog.pid], "two instances run")
                self.assertEqual(len(Run.watcher.registered_by(prog.pid)), int(not first_without_bus), "tray items")
                prog.kill()
                p.kill_all()

    def test_a_second_start_ends_its_startup_notification_when_the_window_shows(self):
        # A launcher's busy cursor lasts until the program says "remove" for the id it was
        # given; over the bus and through the lock's socket alike, the running copy says it.
        messages = RootEvents(Run.session.display)
        self.addCleanup(messages.close)
        cases = [("over the bus", False), ("through the lock's socket", True)]
        for n, (name, without_bus) in enumerate(cases):
            for hidden in (True, False):
                with self.subTest(name, hidden=hidden):
                    p = self.new_profile()
                    prog, wid, env = self.start_first_copy(p, without_bus=without_bus, hidden=hidden)
                    startup_id = f"e2e-launcher-{n}-{int(hidden)}-{prog.pid}_TIME0"
                    second = run(p, [Run.bins.program], env={**env, "DESKTOP_STARTUP_ID": startup_id}, timeout=60)
                    self.assertEqual(second.returncode, 0, second.stderr)
                    wait_for(lambda: in_front(wid), 30, "the running window restored and focused")
                    wait_for(lambda: any(m.startswith("remove:") and startup_id in m for m in messages.received()),
                             30, f"the notification {startup_id} ended")
                    prog.kill()
                    p.kill_all()

    def test_a_first_start_without_a_display_fails(self):
        p = self.new_profile()
        env = {k: v for k, v in p.env.items() if k != "DISPLAY"}
        first = run(p, [Run.bins.program], env=env, timeout=60)
        self.assertNotEqual(first.returncode, 0)
        self.assertIn("cannot open the display", first.stderr)
        self.assertEqual(pids_named(p, "BrenvoCompute"), [])

    def test_background_starts_hidden_with_the_tray_and_lookalikes_do_not(self):
        cases = [
            (["--background"], False),
            (["first", "--background", "last"], False),
            (["--Background"], True),
            (["--background=1"], True),
            (["-background"], True),
        ]
        for args, window in cases:
            with self.subTest(args=args):
                p = self.new_profile()
                prog = self.start_program(p, args)
                Run.watcher.item_of(prog.pid)
                self.agent(p).wait_up(60)
                if window:
                    shown(prog)
                else:
                    self.assertTrue(stays_hidden(prog), "a window with --background")
                prog.kill()
                p.kill_all()

    def test_the_window_as_configured(self):
        p = self.new_profile()
        prog = self.start_program(p)
        wid = shown(prog)
        self.assertEqual(Run.x.title(wid), "Brenvo Compute")
        self.assertEqual(Run.x.size(wid), (1040, 720))
        # Shells match the window with its desktop entry by the application id.
        self.assertEqual(Run.x.text_property(wid, "_GTK_APPLICATION_ID"), ["com.brenvo.compute"])
        wm_class = Run.x.text_property(wid, "WM_CLASS")
        self.assertEqual(wm_class, ["com.brenvo.compute", "com.brenvo.compute"])
        with open(os.path.join(Run.repo, "packaging", "com.brenvo.compute.desktop")) as f:
            entry = f.read()
        self.assertEqual(re.search(r"^StartupWMClass=(.*)$", entry, re.M).group(1), wm_class[1])
        Run.x.resize(wid, 100, 100)
        wait_for(lambda: Run.x.size(wid) != (1040, 720), 30, "the window to be resized")
        width, height = Run.x.size(wid)
        self.assertGreaterEqual(width, 380, "the minimum width holds")
        self.assertGreaterEqual(height, 560, "the minimum height holds")

    def test_a_killed_web_process_leaves_the_program_running_and_is_replaced(self):
        p = self.new_profile()
        prog = self.start_program(p)
        wid = shown(prog)
        # A web process killed while WebKit is still handshaking with it takes the whole
        # program down inside WebKit ("readPIDFromPeer"); what matters here is a page's
        # process that dies later, so wait until it has been up for a while.
        first = wait_for(lambda: [q for q in pids_named(p, "WebKitWebProcess") if process_age(q) >= 2.0], 60,
                         "the web process, up for two seconds")
        for pid in first:
            os.kill(pid, signal.SIGKILL)
        again = wait_for(lambda: [q for q in pids_named(p, "WebKitWebProcess") if q not in first], 60,
                         "a new web process")
        self.assertTrue(prog.running(), "the program ended with its web process")
        self.assertTrue(Run.x.viewable(wid))
        self.assertEqual(len(again), 1, again)

    def test_closing_the_window_hides_it_and_keeps_the_program(self):
        p = self.new_profile()
        prog = self.start_program(p)
        # The title bar's close request, then the window manager's close key.
        for close in (Run.x.close, lambda w: Run.x.key(w, "alt+F4")):
            wid = shown(prog)
            close(wid)
            wait_for(lambda: not Run.x.windows_of(prog.pid), 30, "the window hidden")
            self.assertTrue(prog.running(), "closing the window ended the program")
            Run.watcher.item_of(prog.pid)
            self.assertEqual(run(p, [Run.bins.program]).returncode, 0)
        self.assertTrue(Run.x.viewable(shown(prog)))

    def test_the_autostart_entry_starts_the_program_hidden(self):
        p = self.new_profile()
        d = self.driver(p)
        d.wait("return typeof booted !== 'undefined' && booted", 60, "the page to start")
        self.assertEqual(d.invoke("autostart_set", {"enabled": True}), ["ok", True])
        self.assertEqual(d.invoke("autostart_get"), ["ok", True])
        d.quit()
        wait_for(lambda: not pids_named(p, "BrenvoCompute"), 30, "the program to end")
        entry = os.path.join(p.config_home, "autostart", "com.brenvo.compute.desktop")
        with open(entry) as f:
            text = f.read()
        exec_line = re.search(r"^Exec=(.*)$", text, re.M).group(1)
        argv = shlex.split(exec_line.replace("%%", "%"))
        self.assertEqual(os.path.realpath(argv[0]), os.path.realpath(Run.bins.program))
        self.assertEqual(argv[1:], ["--background"])
        checked = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        prog = self.start_program(p, argv[1:], binary=argv[0])
        Run.watcher.item_of(prog.pid)
        self.agent(p).wait_up(60)
        self.assertTrue(stays_hidden(prog), "the entry started the program with its window")
        # Started from the menu afterwards: the never shown window comes to the front.
        self.assertEqual(run(p, [Run.bins.program]).returncode, 0)
        wid = shown(prog)
        wait_for(lambda: in_front(wid), 30, "the window in front")

    def test_the_start_up_task_starts_a_missing_agent(self):
        p = self.new_profile()
        agent = self.agent(p)
        self.assertFalse(agent.answers())
        prog = self.start_program(p, ["--background"])
        agent.wait_up(60)
        pids = agent.pids()
        self.assertEqual(len(pids), 1, pids)
        self.assertEqual(os.path.realpath(f"/proc/{pids[0]}/exe"), os.path.realpath(Run.bins.agent))
        self.assertEqual(prog.stderr(), "")

    def test_without_an_agent_beside_it_the_program_says_so_and_keeps_running(self):
        p = self.new_profile()
        alone = os.path.join(p.root, "alone")
        os.makedirs(alone)
        binary = shutil.copy2(Run.bins.program, alone)
        prog = self.start_program(p, ["--background"], binary=binary)
        line = wait_for(lambda: re.search(r"^agent: .+$", prog.stderr(), re.M), 60, "the agent: line")
        Run.watcher.item_of(prog.pid)
        self.assertTrue(prog.running(), "the program ended after the failed agent start")
        self.assertEqual(self.agent(p).pids(), [])
        self.assertEqual(prog.stderr().count("agent: "), 1, prog.stderr())
        self.assertTrue(line.group(0).strip() != "agent:")
