"""What happens on the root window, read through libX11 with ctypes: the startup
notification messages (_NET_STARTUP_INFO_BEGIN and _NET_STARTUP_INFO client messages, 20 bytes
each, ended by a NUL byte: what a program says to the launcher's busy cursor, for instance
"remove: ID=…"), and the size each top-level window had when its program made it, before any
window manager changed it."""
import ctypes
import select
import threading

PROPERTY_CHANGE_MASK = 1 << 22
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
CLIENT_MESSAGE = 33
CREATE_NOTIFY = 16


class _Event(ctypes.Union):
    _fields_ = [("pad", ctypes.c_long * 24)]


class RootEvents:
    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display}")
        self.begin = self.x.XInternAtom(self.dpy, b"_NET_STARTUP_INFO_BEGIN", 0)
        self.more = self.x.XInternAtom(self.dpy, b"_NET_STARTUP_INFO", 0)
        self.x.XSelectInput(self.dpy, self.x.XDefaultRootWindow(self.dpy),
                            PROPERTY_CHANGE_MASK | SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XFlush(self.dpy)
        self.fd = self.x.XConnectionNumber(self.dpy)
        self.lock = threading.Lock()
        self.messages = []
        self.sizes = {}  # window id: (width, height) as made
        self._partial = {}
        self._closed = False
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        event = _Event()
        while not self._closed:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, ctypes.byref(event))
                self._take(bytes(event))
            select.select([self.fd], [], [], 0.2)

    def _take(self, raw):
        kind = int.from_bytes(raw[0:4], "little")
        if kind == CREATE_NOTIFY:
            made = int.from_bytes(raw[40:48], "little")
            size = (int.from_bytes(raw[56:60], "little", signed=True), int.from_bytes(raw[60:64], "little", signed=True))
            with self.lock:
                self.sizes.setdefault(made, size)
            return
        if kind != CLIENT_MESSAGE:
            return
        window = int.from_bytes(raw[32:40], "little")
        atom = int.from_bytes(raw[40:48], "little")
        data = raw[56:76]
        if atom == self.begin:
            self._partial[window] = b""
        elif atom != self.more or window not in self._partial:
            return
        text = self._partial[window] + data
        if b"\0" in text:
            with self.lock:
                self.messages.append(text.split(b"\0", 1)[0].decode(errors="replace"))
            del self._partial[window]
        else:
            self._partial[window] = text

    def size_made(self, window):
        """The size `window` had when it was made, or None when it was not seen."""
        with self.lock:
            return self.sizes.get(window)

    def received(self):
        with self.lock:
            return list(self.messages)

    def close(self):
        self._closed = True
        self.thread.join(5)
        self.x.XCloseDisplay(self.dpy)
