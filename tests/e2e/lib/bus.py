"""A session bus of one test's own, with no watcher and no tray on it."""
import os
import subprocess


class PrivateBus:
    def __init__(self, profile):
        r, w = os.pipe()
        log = open(os.path.join(profile.root, "private-bus.log"), "w")
        # The profile's environment marks the daemon, so the test's clean-up ends it.
        self.proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--print-address={w}"],
                                     pass_fds=(w,), env=profile.env, stdin=subprocess.DEVNULL,
                                     stdout=log, stderr=subprocess.STDOUT)
        os.close(w)
        with os.fdopen(r) as pipe:
            self.address = pipe.readline().strip()
        if not self.address:
            raise RuntimeError("the private bus did not start (see private-bus.log)")

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(10)
