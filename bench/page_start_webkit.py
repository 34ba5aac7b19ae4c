"""Page start in the program's own engine: how soon the page shows its home view after a
navigation in WebKitGTK, against the first frame of the same document with its scripts taken
out, in the same run. The counterpart of page_start_bench.js (Chromium), with the same probe
and the same two documents from bench/page_server.js; each load gets a fresh web process (an
ephemeral context), as the program's start does, and compositing is off as the program sets
it. Prints the medians and the ratio. Run inside dbus-run-session (see bench/README.md)."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
repo = os.path.dirname(here)
sys.path.insert(0, os.path.join(repo, "tests", "e2e"))

from lib.session import Session  # noqa: E402

# Runs before any script of either document; the title carries the time of the end of the
# first frame that shows the home view (for bare.html: the parsed document).
PROBE = """(() => {
  const ready = () => location.pathname.endsWith("/bare.html")
    ? document.readyState !== "loading"
    : document.getElementById("today-h") !== null;
  const frameAfter = () => requestAnimationFrame(() => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => { document.title = "__drawn " + performance.now(); };
    ch.port2.postMessage(0);
  });
  const check = () => { if (window.__seen) return; if (ready()) { window.__seen = true; frameAfter(); } };
  new MutationObserver(check).observe(document, { childList: true, subtree: true });
  document.addEventListener("DOMContentLoaded", check);
})();
try { localStorage.setItem("brenvo.onboarded", "true"); } catch (e) {}
"""


def freeze_script():
    """What the window shell runs before the page's first script: the program's built-in
    configuration's security.freeze_script."""
    with open(os.path.join(repo, "host", "config", "built_in_config.json"), encoding="utf-8") as f:
        script = json.load(f)["security"]["freeze_script"]
    if not isinstance(script, str) or not script.strip():
        raise SystemExit("host/config/built_in_config.json names no security.freeze_script")
    return script


PROBE += freeze_script() + ";\n"


def measure(gtk, webkit, glib, url):
    """Milliseconds from the navigation's start to the end of the frame that shows it."""
    content = webkit.UserContentManager()
    content.add_script(webkit.UserScript(PROBE, webkit.UserContentInjectedFrames.TOP_FRAME,
                                         webkit.UserScriptInjectionTime.START, None, None))
    window = gtk.Window()
    window.set_default_size(1100, 800)
    view = webkit.WebView(user_content_manager=content, web_context=webkit.WebContext.new_ephemeral())
    view.get_settings().set_hardware_acceleration_policy(webkit.HardwareAccelerationPolicy.NEVER)
    window.add(view)
    window.show_all()
    loop = glib.MainLoop()
    found = []

    def on_title(*_):
        title = view.get_title() or ""
        if title.startswith("__drawn "):
            found.append(float(title[8:]))
            loop.quit()

    view.connect("notify::title", on_title)
    view.load_uri(url)
    glib.timeout_add_seconds(20, loop.quit)
    loop.run()
    window.destroy()
    if not found:
        raise RuntimeError(f"no measurement from {url}")
    return found[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--rounds", type=int, default=10)
    args = parser.parse_args()

    session = Session(tempfile.mkdtemp(prefix="brenvo-page-bench-"))
    server = subprocess.Popen(["node", os.path.join(here, "page_server.js")], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    try:
        base = server.stdout.readline().strip()
        if not base:
            raise RuntimeError("the page server did not start")
        os.environ["DISPLAY"] = session.display
        import gi
        gi.require_version("Gtk", "3.0")
        gi.require_version("WebKit2", "4.1")
        from gi.repository import GLib, Gtk, WebKit2

        page_url, bare_url = f"{base}/index.html#view=home", f"{base}/bare.html"
        run = lambda url: measure(Gtk, WebKit2, GLib, url)  # noqa: E731
        run(page_url)  # the first start of the engine's processes is not counted
        run(bare_url)
        page, bare = [], []
        for r in range(args.rounds):
            if r % 2 == 0:
                page.append(run(page_url))
                bare.append(run(bare_url))
            else:
                bare.append(run(bare_url))
                page.append(run(page_url))
    finally:
        server.stdin.close()
        server.wait(10)
        session.close()

    p, b = statistics.median(page), statistics.median(bare)
    print(f"{args.rounds} rounds in WebKitGTK, page and script-free document alternating; medians")
    print(f"{'':40} {'page':>10} {'no script':>10}  ratio")
    print(f"{'drawn (home view / parsed document)':40} {p:8.1f} ms {b:8.1f} ms  {p / b:.2f}x")


if __name__ == "__main__":
    main()
