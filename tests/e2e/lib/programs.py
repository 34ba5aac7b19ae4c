"""The program, its agent and the developer tool `brenvo-cmd`, as the tests start them."""
import json
import os
import signal
import subprocess

from .wait import wait_for


class Bins:
    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        self.program = os.path.join(self.folder, "BrenvoCompute")
        self.agent = os.path.join(self.folder, "quor-core")
        self.cmd = os.path.join(self.folder, "brenvo-cmd")


class Program:
    """The program started directly (no WebDriver), its output kept in the profile."""
    count = 0

    def __init__(self, profile, binary, args=(), cwd=None, env=None):
        Program.count += 1
        self.name = f"program-{Program.count}"
        self.out_path = os.path.join(profile.root, f"{self.name}.out")
        self.err_path = os.path.join(profile.root, f"{self.name}.err")
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.proc = subprocess.Popen([binary, *args], env=env or profile.env, cwd=cwd or profile.home,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        self.pid = self.proc.pid

    def stderr(self):
        with open(self.err_path, errors="replace") as f:
            return f.read()

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=30):
        return self.proc.wait(timeout)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def run(profile, argv, timeout=60, cwd=None, env=None):
    return subprocess.run(argv, env=env or profile.env, cwd=cwd or profile.home, capture_output=True,
                          text=True, timeout=timeout, stdin=subprocess.DEVNULL)


class Agent:
    """The agent seen through `brenvo-cmd`, as the program sees it."""

    def __init__(self, profile, bins):
        self.profile = profile
        self.bins = bins

    def start(self):
        log = open(os.path.join(self.profile.root, "agent.err"), "a")
        proc = subprocess.Popen([self.bins.agent], env=self.profile.env, cwd=self.profile.home,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log,
                                start_new_session=True)
        self.wait_up(proc=proc)
        return proc

    def request(self, method, params=None):
        argv = [self.bins.cmd, "agent", method]
        if params is not None:
            argv.append(json.dumps(params))
        r = run(self.profile, argv, timeout=30)
        if r.returncode != 0:
            raise RuntimeError(f"{method}: {r.stderr.strip()}")
        return json.loads(r.stdout)

    def status(self):
        return self.request("status")

    def answers(self):
        try:
            self.status()
            return True
        except RuntimeError:
            return False

    def wait_up(self, timeout=120, proc=None):
        """Until the agent answers; given the agent's own process `proc`, a process that ends
        first fails at once. A busy machine may make an agent slow to answer: the time-out
        only keeps a hung one from holding the run."""
        def answered_or_ended():
            if self.answers():
                return "answered"
            return "ended" if proc is not None and proc.poll() is not None else None
        if wait_for(answered_or_ended, timeout, "the agent to answer") == "ended":
            raise AssertionError(f"the agent ended with {proc.returncode} before it answered")
        return True

    def pids(self):
        out = []
        for pid in self.profile.pids():
            try:
                if os.path.basename(os.readlink(f"/proc/{pid}/exe")) == "quor-core":
                    out.append(pid)
            except OSError:
                pass
        return out

    def kill(self):
        for pid in self.pids():
            os.kill(pid, signal.SIGKILL)
        wait_for(lambda: not self.pids() and not self.answers(), 30, "the agent to be gone")
