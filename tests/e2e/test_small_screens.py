"""The window's first size on small screens, each a desktop of its own (Xvfb of that size
with openbox): the whole frame lies in the monitor's work area, a panel's strut included,
and on a screen that holds it the configured size stays."""
import os
import subprocess
import tempfile
import shutil

from lib.base import E2ETest, Run
from lib.root_events import RootEvents
from lib.session import Session
from lib.wait import wait_for
from lib.x11 import X


def work_area(x):
    out = x._run("xprop", "-root", "_NET_WORKAREA").stdout
    if "=" not in out:
        return None
    values = [int(v) for v in out.split("=", 1)[1].split(",")]
    return tuple(values[:4])


def frame_of(x, wid):
    """The window's frame as (left, top, right, bottom) on the screen."""
    out = x._run("xwininfo", "-id", str(wid)).stdout
    info = dict(line.strip().split(": ", 1) for line in out.splitlines() if ": " in line)
    ax, ay = int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])
    w, h = int(info["Width"]), int(info["Height"])
    extents = x._run("xprop", "-id", str(wid), "_NET_FRAME_EXTENTS").stdout
    left, right, top, bottom = [int(v) for v in extents.split("=", 1)[1].split(",")]
    return ax - left, ay - top, ax + w + right, ay + h + bottom


class SmallScreenTests(E2ETest):
    def desktop(self, size, panel=0):
        workdir = tempfile.mkdtemp(prefix="brenvo-e2e-screen-")
        self.addCleanup(shutil.rmtree, workdir, True)
        session = Session(workdir, size)
        self.addCleanup(session.close)
        x = X(session.display)
        width, height = (int(v) for v in size.split("x"))
        if panel:
            # A panel along the bottom edge that reserves its height, as xfce4-panel does.
            bar = subprocess.Popen(["xmessage", "-geometry", f"{width}x{panel}+0+{height - panel}", "panel"],
                                   env=x.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.addCleanup(lambda: (bar.kill(), bar.wait()))
            managed = lambda: [w for w in x._run("xdotool", "search", "--class", "xmessage").stdout.split()
                               if int(w) in x.client_list()]
            wid = wait_for(lambda: (lambda w: w[0] if w else None)(managed()), 30, "the panel")
            x._run("xprop", "-id", str(wid), "-f", "_NET_WM_STRUT_PARTIAL", "32c", "-set",
                   "_NET_WM_STRUT_PARTIAL", f"0,0,0,{panel},0,0,0,0,0,0,0,{width - 1}")
            wait_for(lambda: work_area(x) and work_area(x)[3] == height - panel, 30, "the panel's strut taken")
        return session, x

    def test_the_first_window_fits_the_work_area(self):
        cases = [("1366x768", 27), ("1280x800", 0), ("1280x780", 0)]
        for size, panel in cases:
            with self.subTest(size=size, panel=panel):
                session, x = self.desktop(size, panel)
                made = RootEvents(session.display)
                self.addCleanup(made.close)
                p = self.new_profile()
                env = dict(p.env, DISPLAY=session.display)
                prog = self.start_program(p, env=env)
                try:
                    wid = wait_for(lambda: (lambda w: w[0] if len(w) == 1 else None)(x.windows_of(prog.pid)), 60,
                                   "the program's window")
                    area_x, area_y, area_w, area_h = work_area(x)
                    frame = wait_for(lambda: frame_of(x, wid), 30, "the window's frame")
                    left, top, right, bottom = frame
                    self.assertGreaterEqual(left, area_x, (size, frame))
                    self.assertGreaterEqual(top, area_y, (size, frame))
                    self.assertLessEqual(right, area_x + area_w, (size, frame))
                    self.assertLessEqual(bottom, area_y + area_h, (size, frame))
                    # Not only because the window manager shrank it: the size the program made
                    # its window with holds the frame as well.
                    width, height = x.size(wid)
                    made_width, made_height = made.size_made(wid)
                    self.assertLessEqual(made_width + (right - left - width), area_w, (size, made.size_made(wid)))
                    self.assertLessEqual(made_height + (bottom - top - height), area_h, (size, made.size_made(wid)))
                finally:
                    prog.kill()
                    p.kill_all()

    def test_a_screen_that_holds_it_keeps_the_configured_size(self):
        session, x = self.desktop("1920x1080", 30)
        p = self.new_profile()
        prog = self.start_program(p, env=dict(p.env, DISPLAY=session.display))
        wid = wait_for(lambda: (lambda w: w[0] if len(w) == 1 else None)(x.windows_of(prog.pid)), 60,
                       "the program's window")
        self.assertEqual(x.size(wid), (1040, 720))
