"""The two options that only print: "--help" gives the usage and "--version" the version, and
both end with 0 at once, whether or not a copy runs, without a display or a bus, never
starting a window, the agent or the single-instance claim, and never waking a running copy."""
import os
import re

from lib.base import NO_BUS, E2ETest, Run, pids_named
from lib.programs import run
from lib.wait import wait_for
from lib.wake import WakeListener
from lib.windows import in_front


def read_version():
    with open(os.path.join(Run.repo, "CMakeLists.txt")) as f:
        return re.search(r'set\(BRENVO_VERSION "([^"]+)"', f.read()).group(1)


class CommandLineTests(E2ETest):
    def expect_printed(self, result, flag):
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        if flag == "--help":
            self.assertTrue(result.stdout.startswith("Usage: BrenvoCompute"), result.stdout)
            for option in ("--background", "--help", "--version"):
                self.assertIn(option, result.stdout)
        else:
            self.assertEqual(result.stdout, f"Brenvo Compute {read_version()}\n")

    def test_help_and_version_print_and_end_with_0_as_a_first_start(self):
        cases = [
            ("--help", [], {}),
            ("--version", [], {}),
            ("--help", ["--background"], {}),
            ("--version", ["x", "--background"], {"DBUS_SESSION_BUS_ADDRESS": NO_BUS}),
            ("--help", [], {"DISPLAY": None, "DBUS_SESSION_BUS_ADDRESS": NO_BUS}),
        ]
        for flag, others, changes in cases:
            with self.subTest(flag=flag, others=others, env=changes):
                p = self.new_profile()
                env = {k: v for k, v in {**p.env, **changes}.items() if v is not None}
                result = run(p, [Run.bins.program, *others, flag], env=env, timeout=60)
                self.expect_printed(result, flag)
                self.assertEqual(pids_named(p, "BrenvoCompute"), [], "a copy kept running")
                self.assertEqual(self.agent(p).pids(), [], "the agent was started")
                self.assertEqual(os.listdir(p.runtime_dir), [], "a lock or socket was made")

    def test_help_and_version_beside_a_running_copy_print_and_wake_nothing(self):
        for without_bus in (False, True):
            with self.subTest(without_bus=without_bus):
                p = self.new_profile()
                prog, wid, env = self.start_first_copy(p, without_bus=without_bus)
                wake = None
                if without_bus:
                    wait_for(lambda: os.path.exists(os.path.join(p.runtime_dir, "com.brenvo.compute.socket")), 30,
                             "the wake socket")
                    wake = WakeListener(p.runtime_dir)
                    self.addCleanup(wake.close)
                for flag in ("--help", "--version"):
                    self.expect_printed(run(p, [Run.bins.program, flag], env=env, timeout=60), flag)
                self.assertEqual(pids_named(p, "BrenvoCompute"), [prog.pid])
                if wake:
                    # A plain start after them does wake: it is the first to reach the socket.
                    self.assertEqual(run(p, [Run.bins.program], env=env, timeout=60).returncode, 0)
                    wait_for(lambda: wake.received(), 30, "the plain start's wake")
                    self.assertEqual(len(wake.received()), 1, wake.received())
                else:
                    self.assertFalse(Run.x.viewable(wid), "the window was shown")
                    self.assertEqual(run(p, [Run.bins.program], env=env, timeout=60).returncode, 0)
                    wait_for(lambda: in_front(wid), 30, "the window shown by the plain start")
                prog.kill()
                p.kill_all()
