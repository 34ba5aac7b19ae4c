"""A listener put at the wake socket of a running program (the program keeps its own, now
nameless, socket): what later starts send to wake the running copy, seen at the socket."""
import os
import socket
import threading

WAKE_SOCKET = "com.brenvo.compute.socket"


class WakeListener:
    def __init__(self, runtime_dir):
        self.path = os.path.join(runtime_dir, WAKE_SOCKET)
        self.messages = []  # the bytes of each connection, once it closed
        self._lock = threading.Lock()
        if os.path.exists(self.path):
            os.unlink(self.path)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(self.path)
        self.sock.listen(16)
        self._closed = False
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self._closed:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            conn.settimeout(30)
            data = b""
            try:
                while True:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    data += chunk
            except OSError:
                pass
            conn.close()
            with self._lock:
                self.messages.append(data)

    def received(self):
        with self._lock:
            return list(self.messages)

    def close(self):
        self._closed = True
        self.sock.close()
