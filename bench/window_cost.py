"""Window cost: the processor time that the shown window takes while it shows the Home view in
each status, against the still screen (Home while paused, where nothing moves), measured side
by side in the same run.

Each measurement starts a fresh view process: a GTK window of the program's default size with
one WebKitWebView, compositing off as the program sets it, showing the real page (served by
bench/page_server.js with the program's content security policy; the preview backend answers
its calls and holds the status that the fragment names). After the page has settled, the
processor time of the view's whole process tree (the UI process, the web process and the
network process) is read from /proc over --seconds. Every round measures each status once,
the still screen first and last, the order of the rest turning round by round, so that a busy
spell of the machine falls on all of them. Prints each status's share of one core and its
ratio to the still screen of the same round, its first seconds' share less the still screen's
of the same round (what the orb's motion adds while the page starts), the medians and ranges
over the rounds, and the load average; --figures writes the medians as JSON.

    dbus-run-session -- /usr/bin/python3 bench/window_cost.py   # --rounds 3 --seconds 10
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
repo = os.path.dirname(here)
sys.path.insert(0, os.path.join(repo, "tests", "e2e"))

from lib.session import Session  # noqa: E402
from start_bench import tree  # noqa: E402

# The program's default window size (host/config's main window).
WIDTH, HEIGHT = 1040, 720
STILL = "paused"
# Every status the preview backend holds on Home, by the hero's key (the orb's class), with
# the fragment that shows it.
STATUSES = {
    "paused": "state=paused",
    "earning": "state=earning",
    "benchmark": "state=idle&bench=running",
    "idle": "state=idle",
    "paused-account": "state=morvant",
    "offline": "state=offline",
    "attention": "state=update",
    "signed_out": "state=signedout",
    "setup": "signin=choose_replace",
    "down": "state=down",
}
# Before any script of the page: the setup has been gone through, so the page opens on Home.
ONBOARDED = 'try { localStorage.setItem("brenvo.onboarded", "true"); } catch (e) {}'


def show(url):
    """The view process: shows `url` and says "loaded" on standard output once it has."""
    import gi

    gi.require_version("Gtk", "3.0")
    gi.require_version("WebKit2", "4.1")
    from gi.repository import Gtk, WebKit2

    content = WebKit2.UserContentManager()
    content.add_script(WebKit2.UserScript(ONBOARDED, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                                          WebKit2.UserScriptInjectionTime.START, None, None))
    window = Gtk.Window()
    window.set_default_size(WIDTH, HEIGHT)
    window.connect("destroy", Gtk.main_quit)
    view = WebKit2.WebView(user_content_manager=content, web_context=WebKit2.WebContext.new_ephemeral())
    view.get_settings().set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)

    def on_load(_view, event):
        if event == WebKit2.LoadEvent.FINISHED:
            print("loaded", flush=True)

    view.connect("load-changed", on_load)
    window.add(view)
    window.show_all()
    view.load_uri(url)
    Gtk.main()


def cpu_ticks(pids):
    """{pid: user + system clock ticks} of the processes that still run."""
    out = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            out[pid] = int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return out


def measure(session, base, status, first_s, settle_s, seconds):
    """Share of one core (percent) of the view's process tree: over `first_s` seconds from
    one second after the load (the status has just begun), and over `seconds` from `settle_s`
    after the load (the status has lasted); and the X server's share over the latter."""
    env = dict(os.environ, DISPLAY=session.display, NO_AT_BRIDGE="1", GTK_A11Y="none")
    url = f"{base}/index.html#view=home&{STATUSES[status]}"
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--show", url], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
    hz = os.sysconf("SC_CLK_TCK")
    xserver = session.procs[0].pid

    def share(pids, seconds_):
        before, t0 = cpu_ticks(pids), time.monotonic()
        time.sleep(seconds_)
        after, t1 = cpu_ticks(pids), time.monotonic()
        if set(after) != set(before):
            raise RuntimeError(f"a process of the view of {status} ended while it was measured")
        return sum(after[p] - before[p] for p in after) / ((t1 - t0) * hz / 100)

    try:
        if proc.stdout.readline().strip() != "loaded":
            raise RuntimeError(f"the view of {status} ended before its page loaded (exit {proc.wait()})")
        loaded = time.monotonic()
        time.sleep(1)
        pids = tree(proc.pid)
        first = share(pids, first_s)
        time.sleep(max(0.0, loaded + settle_s - time.monotonic()))
        x_before, t0 = cpu_ticks([xserver]), time.monotonic()
        lasting = share(pids, seconds)
        x_after, t1 = cpu_ticks([xserver]), time.monotonic()
        return lasting, (x_after[xserver] - x_before[xserver]) / ((t1 - t0) * hz / 100), first
    finally:
        proc.kill()
        proc.wait()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=10.0, help="how long each status is measured")
    ap.add_argument("--settle", type=float, default=14.0,
                    help="seconds after the load before the lasting status is measured")
    ap.add_argument("--first", type=float, default=8.0,
                    help="how long the status is measured from one second after the load")
    ap.add_argument("--only", default=",".join(STATUSES), help="some of the statuses (the still screen is always measured)")
    ap.add_argument("--against", metavar="STYLES",
                    help="another version of ui/styles.css: every status is also measured with it, "
                         "right after the same status with the page's own")
    ap.add_argument("--figures", help="also write the medians to this file as JSON")
    ap.add_argument("--show", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.show:
        show(args.show)
        return
    chosen = [s.strip() for s in args.only.split(",") if s.strip() and s.strip() != STILL]
    for s in chosen:
        if s not in STATUSES:
            sys.exit(f"window_cost.py: unknown status {s!r} (one of {', '.join(STATUSES)})")

    versions = {"page": None}
    if args.against:
        versions["against"] = os.path.abspath(args.against)
    session = Session(tempfile.mkdtemp(prefix="brenvo-window-bench-"))
    servers = {}
    rounds = {v: [] for v in versions}
    loads = []
    try:
        bases = {}
        for version, styles in versions.items():
            servers[version] = subprocess.Popen(
                ["node", os.path.join(here, "page_server.js"), *(["--styles", styles] if styles else [])],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            bases[version] = servers[version].stdout.readline().strip()
            if not bases[version]:
                raise RuntimeError("the page server did not start")
        for r in range(args.rounds):
            rest = chosen if r % 2 == 0 else list(reversed(chosen))
            order = [STILL, *rest, STILL]
            figures = {v: {s: [] for s in [STILL, *chosen]} for v in versions}
            loads.append(os.getloadavg()[0])
            for status in order:
                for version in versions if r % 2 == 0 else reversed(list(versions)):
                    figures[version][status].append(
                        measure(session, bases[version], status, args.first, args.settle, args.seconds))
                    lasting, xs, first = figures[version][status][-1]
                    print(f"round {r + 1} {version:7} {status:15}: {lasting:6.2f} % of a core (X server {xs:5.2f} %), "
                          f"{first:6.2f} % in its first {args.first:g} s", flush=True)
            loads.append(os.getloadavg()[0])
            # The still screen of a round is the mean of its first and last measurement.
            for version in versions:
                rounds[version].append({s: tuple(statistics.fmean(v[i] for v in vals) for i in range(3))
                                        for s, vals in figures[version].items()})
    finally:
        for server in servers.values():
            server.stdin.close()
            server.wait()
        session.close()

    print(f"\nmedian (range) over {args.rounds} rounds, each status measured for {args.seconds:g} s from "
          f"{args.settle:g} s after the load; window {WIDTH}x{HEIGHT}; load average {min(loads):.1f} to {max(loads):.1f}")
    figures = {}
    columns = {"% of a core": lambda r, s: r[s][0], "/ still screen": lambda r, s: r[s][0] / r[STILL][0],
               "X server, % of a core": lambda r, s: r[s][1],
               f"first {args.first:g} s, % of a core": lambda r, s: r[s][2],
               # What a status's start costs beyond the still screen's start in the same
               # round: the orb's motion, in the moving statuses.
               f"first {args.first:g} s, above still": lambda r, s: r[s][2] - r[STILL][2]}
    for version in versions:
        print(f"\n{'the page' if version == 'page' else 'against ' + args.against}")
        print(f"{'status':15} " + " ".join(f"{c:>21}" for c in columns))
        for status in [STILL, *chosen]:
            cells = []
            for column, value in columns.items():
                values = [value(r, status) for r in rounds[version]]
                name = f"{status}: {column}"
                figures[name if version == "page" else f"against, {name}"] = statistics.median(values)
                cells.append(f"{statistics.median(values):7.2f} ({min(values):5.2f}-{max(values):5.2f})")
            print(f"{status:15} " + " ".join(f"{c:>21}" for c in cells))
    if args.figures:
        with open(args.figures, "w") as f:
            json.dump(figures, f, indent=1)


if __name__ == "__main__":
    main()
