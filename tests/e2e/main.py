"""Runs the end-to-end tests on one shared desktop (Xvfb, openbox, the session bus that
dbus-run-session gave this process, this process as the tray watcher). Prints one line per
test and ends with the summary line "N passed, N failed". Started by tests/e2e/run."""
import argparse
import os
import shutil
import signal
import sys
import tempfile
import threading
import time
import traceback
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)

from lib.base import Run  # noqa: E402
from lib.programs import Bins  # noqa: E402
from lib.session import Session  # noqa: E402
from lib.sni import Watcher  # noqa: E402
from lib.x11 import X  # noqa: E402

RUN_LIMIT_S = 15 * 60  # a hung run still ends, with every process cleaned up


class Result(unittest.TestResult):
    def __init__(self):
        super().__init__()
        self.passed = 0
        self.started = 0.0

    def startTest(self, test):
        super().startTest(test)
        self.started = time.monotonic()
        print(f"... {test.id()}", flush=True)

    def _line(self, word, test, detail=None):
        print(f"{word} {test.id()} ({time.monotonic() - self.started:.1f} s)", flush=True)
        if detail:
            print("    " + detail.replace("\n", "\n    "), flush=True)

    def addSuccess(self, test):
        super().addSuccess(test)
        self.passed += 1
        self._line("ok", test)

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._line("FAIL", test, self._exc_info_to_string(err, test))

    def addError(self, test, err):
        super().addError(test, err)
        self._line("FAIL", test, self._exc_info_to_string(err, test))

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is not None:
            self._line("FAIL", subtest, self._exc_info_to_string(err, test))

    def addExpectedFailure(self, test, err):
        super().addExpectedFailure(test, err)
        self.passed += 1
        self._line("ok (expected failure)", test)

    def addUnexpectedSuccess(self, test):
        super().addUnexpectedSuccess(test)
        self._line("FAIL (unexpected success)", test)

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        self._line(f"skip ({reason})", test)

    def failed(self):
        return len(self.failures) + len(self.errors) + len(self.unexpectedSuccesses)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True, help="folder with BrenvoCompute, quor-core and brenvo-cmd")
    ap.add_argument("-k", action="append", default=[], help="only tests whose id holds this text")
    args = ap.parse_args()

    repo = os.path.dirname(os.path.dirname(here))
    Run.repo = repo
    Run.bins = Bins(args.bin)
    Run.screenshots = os.path.join(repo, "build", "e2e-screenshots")
    shutil.rmtree(Run.screenshots, ignore_errors=True)
    os.makedirs(Run.screenshots)

    suite = unittest.defaultTestLoader.discover(here, pattern="test_*.py", top_level_dir=here)
    tests = []

    def flatten(s):
        for t in s:
            if isinstance(t, unittest.TestSuite):
                flatten(t)
            elif not args.k or any(k in t.id() for k in args.k):
                tests.append(t)

    flatten(suite)
    result = Result()
    workdir = tempfile.mkdtemp(prefix="brenvo-e2e-session-")
    session = watcher = None

    def give_up():
        print(f"FAIL the run took longer than {RUN_LIMIT_S} s; stopping", flush=True)
        for p in list(Run.profiles):
            p.kill_all()
        if session:
            session.close()
        print(f"{result.passed} passed, {max(1, result.failed() + 1)} failed", flush=True)
        os._exit(1)

    def stopped(signum, frame):
        print(f"FAIL the run was stopped by signal {signum}", flush=True)
        for p in list(Run.profiles):
            p.kill_all()
        if session:
            session.close()
        print(f"{result.passed} passed, {result.failed() + 1} failed", flush=True)
        os._exit(1)

    signal.signal(signal.SIGTERM, stopped)
    signal.signal(signal.SIGINT, stopped)
    signal.signal(signal.SIGHUP, stopped)
    timer = threading.Timer(RUN_LIMIT_S, give_up)
    timer.daemon = True
    timer.start()
    try:
        session = Session(workdir)
        Run.session = session
        Run.x = X(session.display)
        watcher = Watcher()
        Run.watcher = watcher
        for t in tests:
            t(result)
    except Exception:  # noqa: BLE001 - the desktop itself failed: report and count it
        traceback.print_exc()
        result.errors.append((None, "session"))
    finally:
        for p in list(Run.profiles):
            p.kill_all()
        if watcher:
            watcher.close()
        if session:
            session.close()
        shutil.rmtree(workdir, ignore_errors=True)
        timer.cancel()
    print(f"{result.passed} passed, {result.failed()} failed", flush=True)
    return 0 if result.failed() == 0 and result.passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
