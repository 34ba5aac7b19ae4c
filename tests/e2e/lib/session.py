"""The desktop the tests share: Xvfb with the openbox window manager, on the session bus
that `dbus-run-session` gave the runner."""
import os
import subprocess

from .wait import wait_for


class Session:
    def __init__(self, workdir, size="1280x900"):
        self.workdir = workdir
        self.size = size
        self.bus_address = os.environ.get("DBUS_SESSION_BUS_ADDRESS", "")
        if not self.bus_address:
            raise RuntimeError("no session bus: run the tests inside dbus-run-session (tests/e2e/run does)")
        self.procs = []
        self.display = self._start_xvfb()
        self._start_openbox()

    def _start_xvfb(self):
        r, w = os.pipe()
        log = open(os.path.join(self.workdir, "xvfb.log"), "w")
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{self.size}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(w,), stdout=log, stderr=subprocess.STDOUT,
        )
        self.procs.append(xvfb)
        os.close(w)
        number = b""
        with os.fdopen(r, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start (see xvfb.log)")
                number += chunk
        return ":" + number.decode().strip()

    def _start_openbox(self):
        env = dict(os.environ, DISPLAY=self.display)
        log = open(os.path.join(self.workdir, "openbox.log"), "w")
        self.procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=log, stderr=subprocess.STDOUT))

        def wm_ready():
            out = subprocess.run(["xprop", "-root", "-display", self.display, "_NET_SUPPORTING_WM_CHECK"],
                                 capture_output=True, text=True).stdout
            return "window id" in out

        wait_for(wm_ready, 30, "openbox to manage the screen")

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
