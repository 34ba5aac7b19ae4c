"""The page's status poll as the agent's socket sees it: the pace holds while the window is
hidden, the usual state of a program started at sign-in."""
import statistics
import time

from lib.base import E2ETest, Run
from lib.relay import AgentRelay
from lib.wait import wait_for
from lib.windows import shown

POLL_S = 1.5
SETTLE_S = 15  # past the moment at which an engine would start to slow a hidden page down
MEASURED_S = 30


class PollTests(E2ETest):
    def test_the_status_poll_keeps_its_pace_while_the_window_is_hidden(self):
        # Two programs at once, each with its own agent behind a relay at its socket: one
        # started hidden, one whose window was shown and then closed. The second has no
        # session bus, or it would be a second start of the first.
        runs = {}
        for name, args in (("started hidden", ["--background"]), ("window closed", [])):
            p = self.new_profile()
            relay = AgentRelay(p, Run.bins)
            self.addCleanup(relay.close)
            self.agent(p).wait_up(60)
            env = dict(p.env)
            if args == []:
                env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={p.root}/no-bus"
            prog = self.start_program(p, args, env=env)
            runs[name] = (p, relay, prog)
        hidden_at = {}
        for name, (p, relay, prog) in runs.items():
            if name == "window closed":
                wid = shown(prog)
                Run.x.close(wid)
                wait_for(lambda: not Run.x.viewable(wid), 30, "the window hidden")
            hidden_at[name] = time.monotonic()
        for name, (p, relay, prog) in runs.items():
            with self.subTest(name):
                start = hidden_at[name] + SETTLE_S
                end = start + MEASURED_S
                wait_for(lambda: relay.times_of("status", since=end), 3 * (SETTLE_S + MEASURED_S),
                         f"status requests for {SETTLE_S + MEASURED_S} s with the window hidden")
                times = [t for t in relay.times_of("status", since=start) if t <= end]
                self.assertTrue(prog.running())
                self.assertFalse(Run.x.windows_of(prog.pid), "the window is hidden")
                gaps = [b - a for a, b in zip(times, times[1:])]
                self.assertGreaterEqual(len(gaps), 10, times)
                median = statistics.median(gaps)
                print(f"    {name}: {len(times)} status requests in {MEASURED_S} s hidden, median interval {median:.2f} s")
                self.assertLess(median, POLL_S + 0.25, f"hidden, the poll slowed down: {[round(g, 2) for g in gaps]}")
