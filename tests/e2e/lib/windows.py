"""The program's main window as the tests look for it through the window manager."""
import time

from .base import Run
from .wait import wait_for


def shown(prog, timeout=60):
    """The program's one managed, viewable window."""
    return wait_for(lambda: (lambda w: w[0] if len(w) == 1 else None)(Run.x.windows_of(prog.pid)),
                    timeout, "the program's window")


def stays_hidden(prog, settle=2.0):
    """No window of the program shows up within `settle` seconds (a window shown at start
    may take a moment to be mapped by the window manager)."""
    deadline = time.monotonic() + settle
    while time.monotonic() < deadline:
        if Run.x.windows_of(prog.pid):
            return False
        time.sleep(0.1)
    return True


def in_front(wid):
    x = Run.x
    return x.viewable(wid) and not x.minimised(wid) and x.active() == wid


def put_away(wid, closing=True):
    """Takes the window out of sight: closed (hidden, while the tray icon shows), or
    minimised where the program has no tray (a close would end it)."""
    x = Run.x
    if closing:
        x.close(wid)
        wait_for(lambda: not x.viewable(wid), 30, "the window hidden")
    else:
        x.minimise(wid)
        wait_for(lambda: x.minimised(wid), 30, "the window minimised")
