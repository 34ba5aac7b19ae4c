"""The page's status poll as the agent's socket sees it: the pace holds while the window is
hidden, the usual state of a program started at sign-in, and an agent that does not answer
is not asked again and again."""
import os
import signal
import statistics
import time

from lib.base import E2ETest, Run, program_pid
from lib.bus import PrivateBus
from lib.relay import AgentRelay
from lib.sni import Watcher
from lib.wait import wait_for
from lib.windows import shown

SETTLE_S = 15  # past the moment at which an engine would start to slow a hidden page down
MEASURED_S = 30


class PollTests(E2ETest):
    def test_the_status_poll_keeps_its_pace_while_the_window_is_hidden(self):
        # Two programs at once, each with its own agent behind a relay at its socket: one
        # started hidden and then shown by a second start, one shown at start and then closed.
        # The second has a session bus of its own with a tray watcher on it: on the run's bus
        # it would be a second start of the first, and without a tray closing would end it.
        # Each is measured shown and hidden in the same run, so that a busy machine slows
        # both alike.
        runs = {}
        for name, args in (("started hidden", ["--background"]), ("window closed", [])):
            p = self.new_profile()
            relay = AgentRelay(p, Run.bins)
            self.addCleanup(relay.close)
            self.agent(p).wait_up(proc=relay.agent)
            env = dict(p.env)
            watcher = None
            if args == []:
                bus = PrivateBus(p)
                self.addCleanup(bus.close)
                env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
                watcher = Watcher(bus.address)
                self.addCleanup(watcher.close)
            prog = self.start_program(p, args, env=env)
            if watcher is not None:
                wait_for(lambda: watcher.told_of_host(prog.pid), 60, "the watcher's answer that a host is there")
            runs[name] = (p, env, relay, prog)

        def measured(relay, since):
            """The status requests of the MEASURED_S seconds that start SETTLE_S after `since`."""
            start = since + SETTLE_S
            end = start + MEASURED_S
            wait_for(lambda: relay.times_of("status", since=end), 3 * (SETTLE_S + MEASURED_S),
                     f"status requests for {SETTLE_S + MEASURED_S} s")
            times = [t for t in relay.times_of("status", since=start) if t <= end]
            gaps = [b - a for a, b in zip(times, times[1:])]
            self.assertGreaterEqual(len(gaps), 10, times)
            return gaps

        def hide(prog):
            wid = shown(prog)
            Run.x.close(wid)
            wait_for(lambda: not Run.x.viewable(wid), 30, "the window hidden")

        # First phase: "started hidden" hidden, "window closed" shown.
        first_at = time.monotonic()
        shown(runs["window closed"][3])
        first = {name: measured(relay, first_at) for name, (p, env, relay, prog) in runs.items()}
        self.assertFalse(Run.x.windows_of(runs["started hidden"][3].pid), "the window stayed hidden")
        # Second phase: each the other way round.
        again = self.start_program(runs["started hidden"][0], [], env=runs["started hidden"][1])
        self.assertEqual(again.wait_exit(60), 0, "the second start")
        shown(runs["started hidden"][3])
        hide(runs["window closed"][3])
        second_at = time.monotonic()
        second = {name: measured(relay, second_at) for name, (p, env, relay, prog) in runs.items()}
        self.assertFalse(Run.x.windows_of(runs["window closed"][3].pid), "the window stayed hidden")

        for name, (p, env, relay, prog) in runs.items():
            with self.subTest(name):
                hidden, visible = (first, second) if name == "started hidden" else (second, first)
                self.assertTrue(prog.running())
                hidden_median = statistics.median(hidden[name])
                shown_median = statistics.median(visible[name])
                print(f"    {name}: median interval {shown_median:.2f} s shown, {hidden_median:.2f} s hidden")
                self.assertLess(hidden_median, shown_median + 0.25,
                                f"hidden, the poll slowed down: {[round(g, 2) for g in hidden[name]]} "
                                f"against {[round(g, 2) for g in visible[name]]} shown")

    def test_an_agent_that_does_not_answer_holds_one_status_call(self):
        p = self.new_profile()
        relay = AgentRelay(p, Run.bins)
        self.addCleanup(relay.close)
        self.agent(p).wait_up(proc=relay.agent)
        d = self.driver(p)
        d.wait("return typeof booted !== 'undefined' && booted && snap !== null && !('error' in snap) ? true : null",
               60, "the page to start and show a status")
        prog = program_pid(p)
        # Stopped, the agent answers nothing: each call the program makes stays open at the
        # relay until the agent goes on or the program gives up on it.
        os.kill(relay.agent.pid, signal.SIGSTOP)
        self.addCleanup(lambda: relay.agent.poll() is None and os.kill(relay.agent.pid, signal.SIGCONT))
        first = d.execute("return ticks")
        wait_for(lambda: d.execute("return ticks") >= first + 10, 120, "ten poll ticks")
        self.assertEqual(relay.open_from(prog, "status"), 1, "status calls held by the stopped agent")
        # Besides, at most the open view's data, asked for once.
        self.assertLessEqual(relay.open_from(prog), 2)

        # Going on, the agent answers what it holds, and the poll goes on.
        os.kill(relay.agent.pid, signal.SIGCONT)
        woken = time.monotonic()
        wait_for(lambda: len(relay.times_of("status", since=woken, pid=prog)) >= 2, 60, "the poll after the agent went on")
        self.assertEqual(d.execute("return 'error' in snap"), False)
