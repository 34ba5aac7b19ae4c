"""Start benchmark: exec to first painted frame, and resident memory once the page has
settled, of the program against a bare GTK window with a web view showing a page of the same
byte size, both started alternately in the same run on the same private desktop. Prints the
medians and the two ratios. Run inside dbus-run-session (see bench/README.md)."""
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

from lib.profile import Profile  # noqa: E402
from lib.programs import Agent, Bins  # noqa: E402
from lib.session import Session  # noqa: E402

# What the program's page loads at start in English: the document, its style sheet, its two
# scripts and the English catalogue. The script app.js is built into the build folder.
PAGE_FILES = ["index.html", "styles.css", "i18n.js", "locales/en.json"]


def page_bytes(build):
    app_js = os.path.join(build, "ui", "app.js")
    return os.path.getsize(app_js) + sum(os.path.getsize(os.path.join(repo, "ui", f)) for f in PAGE_FILES)


def tree(root):
    """`root` and all its descendants, from the parent links in /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(c for c, p in parents.items() if p == pid)
    return found


def memory_kib(root):
    """RSS and PSS in KiB summed over the process tree (the UI process and its WebKit
    processes; the agent is started detached and is not part of it)."""
    rss = pss = 0
    names = []
    for pid in tree(root):
        try:
            with open(f"/proc/{pid}/comm") as f:
                names.append(f.read().strip())
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    key, value = line.split(":", 1)
                    if key == "Rss":
                        rss += int(value.split()[0])
                    elif key == "Pss":
                        pss += int(value.split()[0])
        except OSError:
            pass
    return rss, pss, names


def one_start(session, argv, hook, settle_s, with_agent, bins):
    profile = Profile(session, "bench")
    try:
        if with_agent:
            Agent(profile, bins).start()
        env = dict(profile.env, LD_PRELOAD=hook)
        t0 = time.monotonic() * 1000
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True, cwd=profile.home)
        paint = loaded = None
        for line in proc.stderr:
            if line.startswith("load-finished-ms "):
                loaded = float(line.split()[1]) - t0
            if line.startswith("first-paint-ms "):
                paint = float(line.split()[1]) - t0
                break
            if line.startswith("first-paint-error"):
                raise RuntimeError(line.strip())
        if paint is None:
            raise RuntimeError(f"{argv[0]} ended without a first frame (exit {proc.wait()})")
        time.sleep(settle_s)
        rss, pss, names = memory_kib(proc.pid)
        proc.kill()
        proc.wait()
        return paint, rss, pss, names, loaded
    finally:
        profile.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(repo, "build", "bench", "bin"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--settle", type=float, default=5.0, help="seconds after the first frame before memory is read")
    ap.add_argument("--figures", help="also write the medians and ratios to this file as JSON")
    args = ap.parse_args()
    bins = Bins(args.bin)
    bare = os.path.join(bins.folder, "bare_webview")
    hook = os.path.join(bins.folder, "first_paint_hook.so")
    size = page_bytes(os.path.dirname(os.path.abspath(args.bin)))
    session = Session(tempfile.mkdtemp(prefix="brenvo-bench-"))
    kinds = {
        "bare": ([bare, str(size)], False),
        "bare-nc": ([bare, str(size), "--no-compositing"], False),
        "program": ([bins.program], True),
    }
    results = {k: [] for k in kinds}
    try:
        for i in range(args.runs):
            order = list(kinds) if i % 2 == 0 else list(reversed(kinds))
            for kind in order:
                argv, with_agent = kinds[kind]
                r = one_start(session, argv, hook, args.settle, with_agent, bins)
                results[kind].append(r)
                print(f"run {i + 1} {kind:8}: load finished {r[4]:7.0f} ms, first paint {r[0]:7.0f} ms, RSS {r[1] / 1024:6.1f} MiB, "
                      f"PSS {r[2] / 1024:6.1f} MiB ({', '.join(r[3])})", flush=True)
    finally:
        session.close()

    def med(kind, k):
        return statistics.median(r[k] for r in results[kind])

    print(f"\npage bytes: {size}; medians of {args.runs} starts each")
    figures = {}
    for kind in kinds:
        print(f"{kind:7}: load finished {med(kind, 4):7.0f} ms, first paint {med(kind, 0):7.0f} ms, RSS {med(kind, 1) / 1024:6.1f} MiB, "
              f"PSS {med(kind, 2) / 1024:6.1f} MiB")
        figures[f"load finished, {kind}, ms"] = med(kind, 4)
        figures[f"first paint, {kind}, ms"] = med(kind, 0)
    for base, what, short in (("bare", "the bare window, WebKit's defaults", "bare window, WebKit's defaults"),
                              ("bare-nc", "the bare window, compositing off like the program",
                               "bare window, compositing off")):
        ratios = {name: med("program", k) / med(base, k) for name, k in (("first paint", 0), ("RSS", 1), ("PSS", 2))}
        print(f"\nprogram / {base} ({what}):")
        print(f"  first paint ratio: {ratios['first paint']:.2f}  (target <= 1.3)")
        print(f"  RSS ratio:         {ratios['RSS']:.2f}  (target <= 1.2)")
        print(f"  PSS ratio:         {ratios['PSS']:.2f}  (target <= 1.2)")
        for name, value in ratios.items():
            figures[f"{name}: program / {short}"] = value
    if args.figures:
        with open(args.figures, "w") as f:
            json.dump(figures, f, indent=1)


if __name__ == "__main__":
    main()
