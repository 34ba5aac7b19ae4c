"""What every end-to-end test shares: the run's desktop, watcher and binaries, a private
profile per test, the program started directly or through WebDriver, screenshots, and
clean-up of every process a test started, also when it fails."""
import os
import re
import sys
import unittest

from .profile import Profile
from .programs import Agent, Program
from .webdriver import Driver

# A session bus address that leads nowhere: a program started with it runs without the bus.
NO_BUS = "unix:path=/nonexistent/bus"


class Run:
    """Set once by the runner before any test starts."""
    session = None
    watcher = None
    bins = None
    x = None
    screenshots = None
    repo = None
    profiles = []


class E2ETest(unittest.TestCase):
    def new_profile(self):
        name = re.sub(r"[^a-z0-9]+", "-", self._testMethodName.lower())[5:30]
        p = Profile(Run.session, name)
        Run.profiles.append(p)
        self.addCleanup(self._close_profile, p)
        return p

    def _close_profile(self, p):
        failed = not getattr(self._outcome, "success", True)
        p.close(keep=failed)
        if failed:
            print(f"    logs of the failed test kept in {p.root}", file=sys.stderr)
        if p in Run.profiles:
            Run.profiles.remove(p)

    def agent(self, profile):
        return Agent(profile, Run.bins)

    def start_program(self, profile, args=(), binary=None, cwd=None, env=None):
        prog = Program(profile, binary or Run.bins.program, args, cwd=cwd, env=env)
        self.addCleanup(prog.kill)
        return prog

    def start_first_copy(self, profile, without_bus=False, hidden=True):
        """Starts the first copy of the program of `profile`, on the session bus or without it,
        waits for its window and, when `hidden`, puts the window away: closed, or minimised
        without the bus, where there is no tray. Gives the copy, its window and the environment
        it was started with."""
        from .windows import put_away, shown
        env = dict(profile.env)
        if without_bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = NO_BUS
        prog = self.start_program(profile, env=env)
        wid = shown(prog)
        if hidden:
            put_away(wid, closing=not without_bus)
        return prog, wid, env

    def driver(self, profile, args=(), binary=None):
        d = Driver(profile, binary or Run.bins.program, args)
        self.addCleanup(d.quit)
        return d

    def shot(self, name, driver=None):
        """A screenshot of the whole screen (or of the page, given a driver) for debugging."""
        path = os.path.join(Run.screenshots, f"{self._testMethodName}-{name}.png")
        try:
            if driver is not None:
                driver.screenshot(path)
            else:
                Run.x.screenshot(path)
        except Exception as e:  # noqa: BLE001 - a screenshot never fails a test
            print(f"    screenshot {name} failed: {e}", file=sys.stderr)


def pids_named(profile, name):
    """The live processes of `profile` whose program file is called `name`."""
    out = []
    for pid in profile.pids():
        try:
            if os.path.basename(os.readlink(f"/proc/{pid}/exe")) == name:
                out.append(pid)
        except OSError:
            pass
    return out


def process_age(pid):
    """Seconds since `pid` started (0 when it is gone)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            started = int(f.read().rsplit(")", 1)[1].split()[19])
        with open("/proc/uptime") as f:
            uptime = float(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 0.0
    return uptime - started / os.sysconf("SC_CLK_TCK")


def program_pid(profile):
    """The one running program of `profile` (for a program that WebDriver started)."""
    from .wait import wait_for
    return wait_for(lambda: (lambda p: p[0] if len(p) == 1 else None)(pids_named(profile, "BrenvoCompute")),
                    30, "one running BrenvoCompute")


def catalogue(*parts):
    """A text of a catalogue in the checkout: catalogue("host", "de", "tray", "open")."""
    import json
    where, locale, *keys = parts
    folder = {"host": "host/locales", "page": "ui/locales"}[where]
    with open(os.path.join(Run.repo, folder, f"{locale}.json"), encoding="utf-8") as f:
        value = json.load(f)
    for k in keys:
        value = value[k]
    return value
