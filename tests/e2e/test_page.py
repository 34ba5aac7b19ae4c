"""The page in the program's real web view, driven through WebKitWebDriver, against the real
agent: start, the whole setup walk on the pilot network, a settings change, host texts in
German, bringing a killed agent back, the page's containment, choices kept across a restart
of the program, and the bridge's refusals of unknown commands, unreadable arguments and
malformed messages."""
import http.server
import json
import os
import threading
import time

from lib.base import E2ETest, Run, catalogue, program_pid
from lib.relay import AgentRelay
from lib.wait import wait_for

QUICK_PILOT = json.dumps({"signin_delay_s": 1, "enroll_delay_s": 1})
BOOTED = "return typeof booted !== 'undefined' && booted && snap !== null && !('error' in snap) ? true : null"


def boot(d, timeout=60):
    d.wait(BOOTED, timeout, "the page to start and show a status")


def skip_setup(d):
    """Marks setup as finished in the page's storage and starts the page again."""
    d.execute("window.__beforeReload = true; localStorage.setItem('brenvo.onboarded', 'true'); location.reload();")
    d.wait("return typeof window.__beforeReload === 'undefined'", 60, "the page to start again")
    boot(d)


def main_text(d):
    return d.execute("return document.getElementById('main').textContent")


class CountingServer:
    """A server on 127.0.0.1 that counts every request it gets."""

    def __init__(self):
        hits = self.hits = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802
                hits.append(self.path)
                body = b"<title>outside</title>reached"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            do_POST = do_GET  # noqa: N815

            def log_message(self, *a):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class PageTests(E2ETest):
    def test_page_boots_in_the_window_and_shows_the_agent(self):
        p = self.new_profile()
        d = self.driver(p)
        boot(d)
        agent = self.agent(p).status()
        self.assertTrue(d.url().startswith("app://localhost/"), d.url())
        self.assertEqual(d.execute("return typeof brenvoHost.invoke"), "function")
        self.assertTrue(d.execute("return Object.isFrozen(brenvoHost)"), "the bridge object is frozen")
        self.assertEqual(d.execute("return snap.version"), agent["version"])
        self.assertEqual(d.execute("return snap.status.connection"), agent["status"]["connection"])
        # A fresh profile opens on setup's first step, with the pilot banner of the pilot agent.
        d.wait_element("#disclosure")
        self.assertEqual(d.execute("return onboardStep"), "welcome")
        self.assertFalse(d.execute("return document.getElementById('pilot').hidden"), "pilot banner shown")
        self.assertNotEqual(d.execute("return document.getElementById('pilot').textContent.trim()"), "")
        self.assertEqual(d.execute("return document.documentElement.lang"), "en")
        # A release program with a release agent: the development-build badge is removed.
        d.wait("return document.getElementById('dev-badge') === null", 30, "the badge removed")
        status, info = d.invoke("build_info")
        version = info.pop("version", "")
        self.assertEqual((status, version[:1].isdigit(), info),
                         ("ok", True, {"channel": "release", "dev_build": False}))
        self.shot("welcome", d)
        # After setup the views show the agent's own records: its hardware on the device view.
        skip_setup(d)
        d.click('#tabs [data-view="device"]')
        cpu = agent["hardware"]["cpu"]
        wait_for(lambda: cpu in main_text(d), 30, f"the agent's CPU {cpu!r} on the device view")
        self.assertIsNone(d.execute("return document.getElementById('start-core')"))
        self.shot("device", d)
        # The card about updates names the program's own version beside its agent's.
        d.click('#tabs [data-view="settings"]')
        about = f"App version{version}Agent version{agent['version']}"
        wait_for(lambda: about in main_text(d), 30, f"{about!r} on the settings view")

    def test_the_whole_setup_on_the_pilot_network(self):
        p = self.new_profile()
        p.write_simulation(QUICK_PILOT)
        d = self.driver(p)
        boot(d)
        agent = self.agent(p)
        # Disclosures: the button opens once the list is read to its end.
        d.wait_element("#disclosure")
        self.assertTrue(d.execute("return document.getElementById('agree').disabled"))
        d.execute("const el = document.getElementById('disclosure'); el.scrollTop = el.scrollHeight;")
        d.wait("return !document.getElementById('agree').disabled", 30, "the scroll gate to open")
        d.click("#agree")
        d.wait("return onboardStep === 'signin'", 30, "the sign-in step")
        # Sign-in: a device code, the sign-in page handed to the user's browser, then approval.
        d.click("#signin-start")
        d.wait_element(".code-box")
        pending = agent.request("signin.status")
        self.assertEqual(d.execute("return document.querySelector('.code-box').textContent.trim()"),
                         pending["user_code"])
        self.shot("code", d)
        wait_for(lambda: pending["verification_uri_complete"] in p.opened_links(), 30,
                 "the sign-in page to be opened in the browser")
        d.click('[data-go="device"]', timeout=60)
        # Consent, then registration (offered as a button, or started by the page itself).
        d.click("#consent-accept", timeout=60)
        wait_for(lambda: d.execute(
            "return document.querySelector('[data-go=\"\"]') || document.querySelector('[data-replace=\"\"]')"),
            60, "registration or its end")
        if d.execute("return !!document.querySelector('[data-replace=\"\"]')"):
            d.click('[data-replace=""]')
        d.wait_element('[data-go=""]', 60)
        self.shot("done", d)
        d.click('[data-go=""]')
        d.wait("return onboardStep === null && view === 'home'", 30, "the home view after setup")
        self.assertEqual(d.execute("return localStorage.getItem('brenvo.onboarded')"), "true")
        status = agent.status()
        self.assertTrue(status["signed_in"])
        self.assertIsNotNone(status["device_id"])
        self.assertEqual(status["hw_consent"], "accepted")
        self.assertEqual(status["signin"]["state"], "done")
        # Setup ends by switching start at sign-in on: the entry starts the program hidden.
        entry = os.path.join(p.config_home, "autostart", "com.brenvo.compute.desktop")
        wait_for(lambda: os.path.exists(entry), 30, "the autostart entry")
        with open(entry) as f:
            self.assertIn("--background", f.read())
        self.shot("home", d)

    def test_a_settings_change_reaches_the_agent(self):
        p = self.new_profile()
        d = self.driver(p)
        boot(d)
        agent = self.agent(p)
        before = agent.request("settings.get")
        self.assertNotEqual(before["mode"], "always_on")
        skip_setup(d)
        d.click('#tabs [data-view="settings"]')
        d.click('input[name="mode"][value="always_on"]')
        wait_for(lambda: agent.request("settings.get")["mode"] == "always_on", 30, "mode always_on stored")
        d.clear("#cap")
        d.type("#cap", "3")
        d.execute("document.activeElement.blur()")
        stored = wait_for(lambda: (lambda s: s if s["daily_cap_hours"] == 3 else None)(agent.request("settings.get")),
                          30, "a daily cap of 3 hours stored")
        with open(os.path.join(p.agent_dir, "state.json")) as f:
            self.assertIn('"always_on"', f.read(), "the change is in the agent's state file")
        unchanged = {k: v for k, v in before.items() if k not in ("mode", "daily_cap_hours")}
        self.assertEqual({k: stored[k] for k in unchanged}, unchanged, "nothing else changed")
        self.shot("settings", d)

    def test_host_texts_follow_set_locale(self):
        p = self.new_profile()
        d = self.driver(p)
        boot(d)
        english = catalogue("host", "en", "error", "methodNotAllowed").replace("{method}", "shutdown")
        german = catalogue("host", "de", "error", "methodNotAllowed").replace("{method}", "shutdown")
        self.assertEqual(d.invoke("core", {"method": "shutdown", "params": None}), ["err", english])
        self.assertEqual(d.invoke("set_locale", {"locale": "de"}), ["ok", "de"])
        self.assertEqual(d.invoke("core", {"method": "shutdown", "params": None}), ["err", german])
        # An allowed method still reaches the agent.
        ok, snapshot = d.invoke("core", {"method": "status", "params": None})
        self.assertEqual((ok, snapshot["pilot"]), ("ok", True))

    def test_start_it_brings_a_killed_agent_back(self):
        p = self.new_profile()
        d = self.driver(p)
        boot(d)
        skip_setup(d)
        agent = self.agent(p)
        old = agent.pids()
        self.assertEqual(len(old), 1, old)
        agent.kill()
        d.wait_element("#start-core", 30)
        self.assertIn(catalogue("host", "en", "error", "agentNotRunning"), main_text(d))
        self.shot("agent-down", d)
        d.click("#start-core")
        d.wait("return document.getElementById('start-core') === null && snap && !('error' in snap)", 60,
               "the page to leave the agent-down screen")
        self.assertTrue(agent.answers())
        new = agent.pids()
        self.assertEqual(len(new), 1, new)
        self.assertNotEqual(new, old)

    def test_the_page_is_contained(self):
        p = self.new_profile()
        server = CountingServer()
        self.addCleanup(server.close)
        d = self.driver(p)
        boot(d)
        seen = d.execute_async(
            """
            const [url, done] = arguments;
            const violations = [];
            document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
            const s = document.createElement('script');
            s.textContent = 'window.__inlineRan = true;';
            document.body.appendChild(s);
            const styled = document.createElement('div');
            styled.setAttribute('style', 'width: 123px');
            document.body.appendChild(styled);
            const sheet = document.createElement('style');
            sheet.textContent = '#main { outline: 7px solid red; }';
            document.head.appendChild(sheet);
            const img = new Image();
            const imgDone = new Promise((r) => { img.onload = () => r('loaded'); img.onerror = () => r('refused'); });
            img.src = url + '/image';
            const fetched = fetch(url + '/fetch').then(() => 'reached', () => 'refused');
            const fileRead = fetch('file:///etc/hostname').then(() => 'reached', () => 'refused');
            let evalRan;
            try { evalRan = eval('1 + 1') === 2; } catch (e) { evalRan = false; }
            const xhr = new Promise((r) => {
              const x = new XMLHttpRequest();
              x.onload = () => r('reached'); x.onerror = () => r('refused');
              try { x.open('GET', url + '/xhr'); x.send(); } catch (e) { r('refused'); }
            });
            Promise.all([fetched, xhr, imgDone, fileRead]).then(([f, x, i, file]) => setTimeout(() => done({
              inline: window.__inlineRan === true,
              eval: evalRan, file,
              width: getComputedStyle(styled).width,
              outline: getComputedStyle(document.getElementById('main')).outlineWidth,
              fetch: f, xhr: x, img: i,
              violations,
            }), 300));
            """,
            server.url,
        )
        self.assertFalse(seen["inline"], "an inline script ran")
        self.assertFalse(seen["eval"], "eval ran")
        self.assertEqual(seen["file"], "refused", "a local file was read")
        self.assertNotEqual(seen["width"], "123px", "an inline style attribute applied")
        self.assertNotEqual(seen["outline"], "7px", "an inline style element applied")
        self.assertEqual((seen["fetch"], seen["xhr"], seen["img"]), ("refused", "refused", "refused"))
        self.assertTrue(any(v.startswith("script-src") for v in seen["violations"]), seen["violations"])
        self.assertEqual(server.hits, [], "the local server was reached")
        # Navigation to another origin by address: the local server, another host on the
        # page's own scheme, a local file. The host decides on a navigation before it reads
        # the page's next bridge call, which the page sends a task later on the same road; a
        # navigation that the host let go on has begun (the address the driver reads) by the
        # time that call is answered.
        for target in (server.url + "/navigate", "app://elsewhere/", "file:///etc/hostname"):
            answered = d.execute_async(
                """
                const [target, done] = arguments;
                location.href = target;
                setTimeout(() => brenvoHost.invoke('build_info').then(() => done(true), (e) => done(String(e))), 0);
                """,
                target,
            )
            self.assertIs(answered, True, f"{target}: the bridge call after it")
            self.assertTrue(d.url().startswith("app://localhost/"), f"{target}: now at {d.url()}")
        # By a link: the host decides on it before it reads the page's next bridge call too,
        # but a link navigation that the host let go on may begin only after that call is
        # answered, and a second navigation started before then makes the web view drop the
        # first, so nothing the page can send is known to come after it; it is given time.
        d.execute("""const a = document.createElement('a'); a.href = arguments[0] + '/link';
                     document.body.appendChild(a); a.click();""", server.url)
        time.sleep(2)
        self.assertTrue(d.url().startswith("app://localhost/"), d.url())
        # By a new window: window.open answers at once, null when no window was made.
        self.assertTrue(d.execute("return window.open(arguments[0] + '/popup') === null;", server.url),
                        "window.open made a window")
        self.assertEqual(len(d._s("GET", "/window/handles")), 1, "a second window was opened")
        self.assertTrue(d.execute("return booted && typeof brenvoHost.invoke === 'function'"), "the page is the same page")
        self.assertEqual(d.invoke("build_info")[0], "ok", "the bridge still answers")
        self.assertEqual(server.hits, [], "the local server was reached")

    def test_language_and_theme_survive_a_restart(self):
        p = self.new_profile()
        d = self.driver(p)
        boot(d)
        skip_setup(d)
        d.click('#tabs [data-view="settings"]')
        d.click('#locale-select option[value="de"]')
        d.wait("return document.documentElement.lang === 'de'", 30, "the page in German")
        # The page hands its language to the host: the tray menu follows.
        item = Run.watcher.item_of(program_pid(p))
        wait_for(lambda: [l for _, l in item.labels() if l] ==
                 [catalogue("host", "de", "tray", e) for e in ("open", "pause", "resume", "quit")],
                 30, "the tray menu in German")
        was_dark = d.execute("return document.documentElement.dataset.theme === 'dark' || "
                             "(!document.documentElement.dataset.theme && matchMedia('(prefers-color-scheme: dark)').matches)")
        d.click("#theme-toggle")
        theme = "light" if was_dark else "dark"
        d.wait("return document.documentElement.dataset.theme === arguments[0]", 30, f"the {theme} theme", theme)
        d.quit()
        # The web view keeps its data in the program's folder of the user's data folder.
        stored = [os.path.join(root, f) for root, _, files in os.walk(p.agent_dir) for f in files
                  if "localstorage" in os.path.join(root, f).lower()]
        self.assertNotEqual(stored, [], f"no local storage under {p.agent_dir}")
        d = self.driver(p)
        boot(d)
        self.assertEqual(d.execute("return document.documentElement.lang"), "de")
        self.assertEqual(d.execute("return document.documentElement.dataset.theme"), theme)
        label = d.execute("return document.querySelector('#tabs [data-view=\"settings\"]').textContent.trim()")
        self.assertEqual(label, catalogue("page", "de", "nav", "settings"))
        # The page hands its language to the host again at start: host texts are German.
        german = catalogue("host", "de", "error", "methodNotAllowed").replace("{method}", "shutdown")
        wait_for(lambda: d.invoke("core", {"method": "shutdown"}) == ["err", german], 30, "German host texts")
        self.shot("restarted", d)

    def test_the_bridge_refuses_unknown_commands_and_unreadable_arguments(self):
        p = self.new_profile()
        d = self.driver(p)
        boot(d)
        english = catalogue("host", "en", "error", "methodNotAllowed").replace("{method}", "shutdown")
        # (command, arguments, texts the refusal must name)
        cases = [
            ("Core", {"method": "status"}, ["Core"]),
            ("core ", {"method": "status"}, ["core "]),
            ("open-link", {"kind": "dashboard"}, ["open-link"]),
            ("set_locale", {}, ["set_locale", "locale"]),
            ("set_locale", {"locale": None}, ["set_locale", "locale"]),
            ("set_locale", {"locale": 7}, ["set_locale", "locale"]),
            ("autostart_set", {"enabled": "true"}, ["autostart_set", "enabled"]),
            ("core", {"params": None}, ["core", "method"]),
            ("core", 5, ["core", "method"]),
            ("open_link", {"kind": ["dashboard"]}, ["open_link", "kind"]),
        ]
        for command, args, named in cases:
            with self.subTest(command=command, args=args):
                outcome, text = d.invoke(command, args)
                self.assertEqual(outcome, "err", text)
                for name in named:
                    self.assertIn(name, text)
        # Refused calls had no effect: English host texts, no entry, no link opened.
        self.assertEqual(d.invoke("core", {"method": "shutdown"}), ["err", english])
        self.assertFalse(os.path.exists(os.path.join(p.config_home, "autostart", "com.brenvo.compute.desktop")))
        self.assertEqual(d.invoke("autostart_get"), ["ok", False])
        self.assertEqual(p.opened_links(), [])

    def test_bad_messages_on_the_bridge_crash_neither_the_program_nor_the_agent(self):
        p = self.new_profile()
        d = self.driver(p)
        boot(d)
        agent = self.agent(p)
        agent_pids = agent.pids()
        program = program_pid(p)
        results = d.execute_async(
            """
            const done = arguments[arguments.length - 1];
            const post = (m) => window.webkit.messageHandlers.brenvoHost.postMessage(m);
            // Nested deep enough to break a recursive reader, yet within what WebKit still
            // hands to the program (it silently drops a message nested 100000 deep).
            let deep = 0;
            for (let i = 0; i < 20000; i++) deep = [deep];
            const cyclic = {}; cyclic.self = cyclic;
            const calls = {
              'not an object': () => post(5),
              'a text': () => post('core'),
              'null': () => post(null),
              'undefined': () => post(undefined),
              'command not a text': () => post({ command: 5, args: {} }),
              'arguments a text': () => post({ command: 'core', args: 'status' }),
              'cyclic arguments': () => post({ command: 'core', args: cyclic }),
              'a lone surrogate': () => brenvoHost.invoke('set_locale', { locale: '\\ud800' }),
              'a lone surrogate as method': () => brenvoHost.invoke('core', { method: 'status\\udc00' }),
              'deep parameters': () => brenvoHost.invoke('core', { method: 'settings.set', params: deep }),
              'deep arguments': () => brenvoHost.invoke('set_locale', deep),
              'a huge locale': () => brenvoHost.invoke('i18n_messages', { locale: 'x'.repeat(8 << 20) }),
              'huge parameters': () => brenvoHost.invoke('core', { method: 'settings.set', params: { mode: 'y'.repeat(4 << 20) } }),
              'a huge link kind': () => brenvoHost.invoke('open_link', { kind: 'z'.repeat(1 << 20) }),
            };
            const out = {};
            const names = Object.keys(calls);
            (async () => {
              // Every call is answered once; one that is not counts as "unanswered".
              for (const name of names) {
                const late = new Promise((r) => setTimeout(() => r('unanswered'), 20000));
                let call;
                try {
                  call = calls[name]().then(() => 'answered', () => 'refused');
                } catch (e) {
                  call = Promise.resolve('refused');
                }
                out[name] = await Promise.race([call, late]);
              }
              done(out);
            })();
            """,
            timeout=400,
        )
        unanswered = [name for name, outcome in results.items() if outcome == "unanswered"]
        self.assertEqual(unanswered, [], f"calls never answered: {results}")
        self.assertEqual(results.get("not an object"), "refused", results)
        self.assertEqual(results.get("deep parameters"), "refused", results)
        self.assertEqual(results.get("huge parameters"), "refused", results)
        self.assertEqual(program_pid(p), program, "the program restarted")
        self.assertTrue(agent.answers(), "the agent stopped answering")
        self.assertEqual(agent.pids(), agent_pids, "the agent was replaced")
        self.assertEqual(d.invoke("core", {"method": "status"})[0], "ok")
        self.assertEqual(agent.request("settings.get")["mode"], "idle_only", "settings were changed")

    def test_every_call_settles_and_arguments_that_cannot_be_sent_are_refused(self):
        p = self.new_profile()
        d = self.driver(p)
        boot(d)
        results = d.execute_async(
            """
            const done = arguments[arguments.length - 1];
            let deep = 0;
            for (let i = 0; i < 100000; i++) deep = { a: deep };
            const cyclic = { n: 1 }; cyclic.self = [cyclic];
            const calls = {
              'a function': ['set_locale', { locale: 'de', f() {} }],
              'a symbol': ['core', { method: 'status', params: [Symbol('x')] }],
              'a BigInt': ['open_link', { kind: 10n }],
              'nested 100000 deep': ['core', { method: 'settings.set', params: deep }],
              'a cycle': ['core', { method: 'settings.set', params: cyclic }],
              'a function for arguments': ['build_info', () => 1],
            };
            const out = {};
            (async () => {
              for (const [name, [command, args]] of Object.entries(calls)) {
                const late = new Promise((r) => setTimeout(() => r(['unanswered']), 20000));
                const call = brenvoHost.invoke(command, args).then((v) => ['ok', v], (e) => ['err', e.message]);
                out[name] = await Promise.race([call, late]);
              }
              done(out);
            })();
            """,
            timeout=200,
        )
        commands = {"a function": "set_locale", "a symbol": "core", "a BigInt": "open_link",
                    "nested 100000 deep": "core", "a cycle": "core", "a function for arguments": "build_info"}
        for name, command in commands.items():
            with self.subTest(name):
                outcome, *text = results[name]
                self.assertEqual(outcome, "err", results[name])
                self.assertTrue(text[0].startswith(f"The arguments of the command {command} cannot be sent: "), text)
                self.assertNotIn("column", text[0], "the JSON reader's own text")
        # Nothing of the refused calls happened, and the program goes on serving.
        english = catalogue("host", "en", "error", "methodNotAllowed").replace("{method}", "shutdown")
        self.assertEqual(d.invoke("core", {"method": "shutdown"}), ["err", english])
        self.assertEqual(d.invoke("core", {"method": "status"})[0], "ok")
        # A value the page can send still goes through: a shared (not cyclic) object and a
        # member that is undefined.
        shared = d.execute_async(
            "const done = arguments[arguments.length - 1]; const o = { locale: 'fr' };"
            "brenvoHost.invoke('set_locale', { locale: 'de', x: [o, o], y: undefined }).then(done, (e) => done('err ' + e.message));")
        self.assertEqual(shared, "de")

    def test_refusals_show_what_they_refuse_bounded_and_escaped(self):
        p = self.new_profile()
        d = self.driver(p)
        boot(d)
        cases = [
            ("build_info\u0000x", "Unknown command: build_info\\u0000x"),
            ("core\u202e", "Unknown command: core\\u202e"),
            ("Core", "Unknown command: Core"),
        ]
        for command, text in cases:
            with self.subTest(command=command):
                got = d.execute_async(
                    "const done = arguments[arguments.length - 1]; brenvoHost.invoke(arguments[0], {})"
                    ".then(() => done('answered'), (e) => done(e.message));", command)
                self.assertEqual(got, text)
        huge = d.execute_async(
            "const done = arguments[arguments.length - 1]; brenvoHost.invoke('b'.repeat(10 << 20), {})"
            ".then(() => done('answered'), (e) => done(e.message));", timeout=120)
        self.assertLess(len(huge), 200, huge[:300])
        self.assertTrue(huge.startswith("Unknown command: bbbb"), huge[:300])
        self.assertIn(str(10 << 20), huge)

    def test_a_request_over_the_agents_line_limit_is_refused_before_it_is_sent(self):
        p = self.new_profile()
        relay = AgentRelay(p, Run.bins)
        self.addCleanup(relay.close)
        self.agent(p).wait_up(proc=relay.agent)
        d = self.driver(p)
        boot(d)
        call = ("const done = arguments[arguments.length - 1];"
                "brenvoHost.invoke('core', { method: 'settings.set', params: { mode: 'y'.repeat(arguments[0]) } })"
                ".then((v) => done(['ok', v]), (e) => done(['err', e.message]));")
        # Just over the limit, and far over it (where the agent closed on a request still
        # being written).
        for size in ((1 << 20) + 1, 4 << 20):
            with self.subTest(size=size):
                self.assertEqual(d.execute_async(call, size, timeout=120), ["err", "Message too long (os error 90)"])
                self.assertEqual(relay.times_of("settings.set"), [], "the line was sent")
        # Within the limit the request reaches the agent, which answers it itself.
        outcome, text = d.execute_async(call, 1 << 19, timeout=120)
        self.assertEqual(outcome, "err")
        self.assertNotEqual(text, catalogue("host", "en", "error", "agentClosed"))
        self.assertEqual(len(relay.times_of("settings.set")), 1)
        self.assertEqual(d.invoke("core", {"method": "status"})[0], "ok")

    def test_only_the_page_files_are_served(self):
        p = self.new_profile()
        d = self.driver(p)
        boot(d)
        # Files of the checkout that are not part of the page, asked for by plain, dotted and
        # escaped paths through a frame of the page's own origin. (The catalogue folder's
        # notes, locales/README.md, are built in on purpose and may be served.)
        ui = os.path.join(Run.repo, "ui")
        cases = {
            "src/00-frame.js": "ui/src/00-frame.js",
            "build/bundle.js": "ui/build/bundle.js",
            "package.json": "ui/package.json",
            "../README.md": "README.md",
            "%2e%2e/README.md": "README.md",
            "..%2fREADME.md": "README.md",
            "locales/../../README.md": "README.md",
        }
        shown = d.execute_async(
            """
            const [paths, done] = arguments;
            const out = {};
            (async () => {
              for (const path of paths) {
                out[path] = await new Promise((resolve) => {
                  const frame = document.createElement('iframe');
                  const finish = (text) => { frame.remove(); resolve(text); };
                  setTimeout(() => finish(''), 5000);
                  frame.onload = () => {
                    let text = '';
                    try { text = frame.contentDocument ? frame.contentDocument.documentElement.textContent : ''; }
                    catch (e) { text = ''; }
                    finish(text);
                  };
                  frame.src = 'app://localhost/' + path;
                  document.body.appendChild(frame);
                });
              }
              done(out);
            })();
            """,
            list(cases), timeout=120,
        )
        for path, source in cases.items():
            with self.subTest(path=path):
                with open(os.path.join(Run.repo, source), encoding="utf-8") as f:
                    first_line = next(line.strip() for line in f if len(line.strip()) > 12)
                self.assertNotIn(first_line, shown[path], f"{path} served {source}")
        # The page's own files are there, each with the page's policy or a fixed type.
        with open(os.path.join(ui, "i18n.js"), encoding="utf-8") as f:
            first_line = next(line.strip() for line in f if len(line.strip()) > 12)
        own = d.execute_async(
            """
            const done = arguments[arguments.length - 1];
            const frame = document.createElement('iframe');
            frame.onload = () => done(frame.contentDocument.documentElement.textContent);
            frame.src = 'app://localhost/i18n.js';
            document.body.appendChild(frame);
            """,
        )
        self.assertIn(first_line, own)
        self.assertTrue(d.url().startswith("app://localhost/"), d.url())
