"""One test's private world: a temporary folder holding HOME and every XDG folder, the
environment the program and its agent run with, a link catcher in place of a browser, and
the clean-up that ends every process started with that environment."""
import os
import shutil
import signal
import tempfile
import time

APP_ID = "com.brenvo.compute"
MARK = "BRENVO_E2E_PROFILE"


class Profile:
    def __init__(self, session, name="t"):
        self.session = session
        self.root = tempfile.mkdtemp(prefix=f"brenvo-e2e-{name}-")
        self.home = self._dir("home")
        self.data_home = self._dir("data")
        self.config_home = self._dir("config")
        self.cache_home = self._dir("cache")
        self.runtime_dir = self._dir("run")
        os.chmod(self.runtime_dir, 0o700)
        self.links_file = os.path.join(self.root, "opened-links")
        self.env = self._environment()
        self._catch_links()

    def _dir(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path, exist_ok=True)
        return path

    def _environment(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "QUOR_", "BRENVO_", "WEBKIT_"))}
        for k in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
            env.pop(k, None)
        env.update(
            HOME=self.home,
            XDG_DATA_HOME=self.data_home,
            XDG_CONFIG_HOME=self.config_home,
            XDG_CACHE_HOME=self.cache_home,
            XDG_RUNTIME_DIR=self.runtime_dir,
            # No system-wide default handlers: only this profile's link catcher answers.
            XDG_CONFIG_DIRS=self._dir("etc-xdg"),
            XDG_DATA_DIRS=f"{self._dir('share')}:/usr/local/share:/usr/share",
            LANG="C.UTF-8",
            DISPLAY=self.session.display,
            DBUS_SESSION_BUS_ADDRESS=self.session.bus_address,
            NO_AT_BRIDGE="1",
            GTK_A11Y="none",
        )
        env[MARK] = self.root
        return env

    def _catch_links(self):
        # Any https or http address the program opens lands in a file instead of a browser.
        script = os.path.join(self.root, "catch-link")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.links_file}"\n')
        os.chmod(script, 0o755)
        apps = self._dir("data/applications")
        with open(os.path.join(apps, "catch-link.desktop"), "w") as f:
            f.write(
                "[Desktop Entry]\nType=Application\nName=Link catcher\n"
                f"Exec={script} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\nNoDisplay=true\n"
            )
        with open(os.path.join(self.config_home, "mimeapps.list"), "w") as f:
            f.write(
                "[Default Applications]\n"
                "x-scheme-handler/https=catch-link.desktop\nx-scheme-handler/http=catch-link.desktop\n"
            )

    @property
    def agent_dir(self):
        return os.path.join(self.data_home, APP_ID)

    @property
    def program_log_path(self):
        return os.path.join(self.home, ".local", "state", APP_ID, "BrenvoCompute.log")

    def program_log(self):
        """The program's log ("" when it wrote none)."""
        try:
            with open(self.program_log_path, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def opened_links(self):
        try:
            with open(self.links_file) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def write_simulation(self, text):
        os.makedirs(self.agent_dir, mode=0o700, exist_ok=True)
        with open(os.path.join(self.agent_dir, "simulation.json"), "w") as f:
            f.write(text)

    def pids(self):
        """Every live process started with this profile's environment (the program, its
        web processes, the agents it started, the driver), found by the marker."""
        me = os.getpid()
        needle = f"{MARK}={self.root}\0".encode()
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == me:
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    environ = f.read() + b"\0"
                with open(f"/proc/{entry}/stat") as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
            except OSError:
                continue
            if needle in environ and state != "Z":
                found.append(int(entry))
        return found

    def kill_all(self):
        for _ in range(50):
            pids = self.pids()
            if not pids:
                return
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.1)

    def close(self, keep=False):
        self.kill_all()
        if not keep:
            shutil.rmtree(self.root, ignore_errors=True)
