"""A listener at the agent's socket of a profile that passes every connection on to the real
agent, which listens in a runtime folder of its own, and notes when each request arrived and
which method it asked for: what the program asks of its agent, seen at the socket."""
import hashlib
import json
import os
import socket
import struct
import subprocess
import threading
import time


def socket_name(env):
    # The name the program and the agent take: from the environment, as on the desktop.
    user = env.get("USERNAME") or env.get("USER") or "user"
    return "brenvo-core-" + hashlib.sha256(user.encode()).hexdigest()[:12]


class AgentRelay:
    def __init__(self, profile, bins):
        self.requests = []  # (monotonic time, method, pid of the sender)
        self.open = {}  # (pid of the sender, method) -> connections not yet answered and closed
        self._lock = threading.Lock()
        self.inner_runtime = os.path.join(profile.root, "agent-run")
        os.makedirs(self.inner_runtime, mode=0o700, exist_ok=True)
        env = dict(profile.env, XDG_RUNTIME_DIR=self.inner_runtime)
        log = open(os.path.join(profile.root, "relayed-agent.err"), "a")
        self.agent = subprocess.Popen([bins.agent], env=env, cwd=profile.home, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=log, start_new_session=True)
        self.inner_path = os.path.join(self.inner_runtime, socket_name(env))
        self.path = os.path.join(profile.runtime_dir, socket_name(env))
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        os.chmod(self.path, 0o600)
        self.listener.listen(64)
        self._closed = False
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self._closed:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._pass_on, args=(conn,), daemon=True).start()

    def _pass_on(self, conn):
        with conn:
            pid, _, _ = struct.unpack("3i", conn.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i")))
            line = b""
            while not line.endswith(b"\n"):
                chunk = conn.recv(65536)
                if not chunk:
                    return
                line += chunk
            arrived = time.monotonic()
            try:
                method = json.loads(line).get("method")
            except ValueError:
                method = None
            with self._lock:
                self.requests.append((arrived, method, pid))
                self.open[(pid, method)] = self.open.get((pid, method), 0) + 1
            try:
                with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as agent:
                    agent.connect(self.inner_path)
                    agent.sendall(line)
                    while True:
                        chunk = agent.recv(65536)
                        if not chunk:
                            break
                        conn.sendall(chunk)
            except OSError:
                pass
            finally:
                with self._lock:
                    self.open[(pid, method)] -= 1

    def times_of(self, method, since=0.0, pid=None):
        with self._lock:
            return [t for t, m, sender in self.requests
                    if m == method and t >= since and (pid is None or sender == pid)]

    def open_from(self, pid, method=None):
        """Connections of `pid` (asking for `method`, or for anything) still open."""
        with self._lock:
            return sum(n for (sender, m), n in self.open.items() if sender == pid and method in (None, m))

    def close(self):
        self._closed = True
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()
        if self.agent.poll() is None:
            self.agent.kill()
        self.agent.wait()
