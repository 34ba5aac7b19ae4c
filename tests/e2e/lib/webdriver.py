"""A small W3C WebDriver client for WebKitWebDriver, over HTTP with urllib. The driver
starts the program itself (the binary and exact arguments in `webkitgtk:browserOptions`)
with the driver's own environment, and kills it when the session is deleted."""
import base64
import json
import os
import socket
import subprocess
import urllib.error
import urllib.request

from .wait import wait_for

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class WebDriverError(Exception):
    def __init__(self, status, value):
        self.error = value.get("error", "") if isinstance(value, dict) else ""
        message = value.get("message", "") if isinstance(value, dict) else str(value)
        super().__init__(f"{status} {self.error}: {message}")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    def __init__(self, profile, binary, args=(), log_name="webdriver"):
        self.profile = profile
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.log = open(os.path.join(profile.root, f"{log_name}.log"), "w")
        env = dict(profile.env, BRENVO_AUTOMATION="1")
        self.proc = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
            env=env, stdout=self.log, stderr=subprocess.STDOUT,
        )
        self.session = None
        wait_for(lambda: self._call("GET", "/status", timeout=2).get("ready"), 30, "WebKitWebDriver to listen")
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": list(args)},
        }}}
        value = self._call("POST", "/session", caps, timeout=90)
        self.session = value["sessionId"]
        self.capabilities = value.get("capabilities", {})

    # ---- transport ----
    def _call(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as res:
                payload = json.loads(res.read() or b"{}")
        except urllib.error.HTTPError as e:
            try:
                payload = json.loads(e.read() or b"{}")
            except ValueError:
                payload = {"value": {"message": str(e)}}
            raise WebDriverError(e.code, payload.get("value")) from None
        return payload.get("value")

    def _s(self, method, path, body=None, timeout=60):
        return self._call(method, f"/session/{self.session}{path}", body, timeout)

    # ---- commands ----
    def execute(self, script, *args):
        """Runs `script` as a function body in the page; `return` gives the value."""
        return self._s("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=60):
        """Runs `script` with a callback as its last argument (`arguments[arguments.length-1]`)."""
        self._s("POST", "/timeouts", {"script": int(timeout * 1000)})
        return self._s("POST", "/execute/async", {"script": script, "args": list(args)}, timeout=timeout + 10)

    def invoke(self, command, args=None, timeout=60):
        """One host command through the page's bridge: ("ok", answer) or ("err", text)."""
        return self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "brenvoHost.invoke(arguments[0], arguments[1]).then("
            "  (v) => done(['ok', v]), (e) => done(['err', typeof e === 'string' ? e : (e && e.message) || String(e)]));",
            command, args if args is not None else {}, timeout=timeout,
        )

    def find(self, css):
        return self._s("POST", "/element", {"using": "css selector", "value": css})[ELEMENT]

    def find_all(self, css):
        return [e[ELEMENT] for e in self._s("POST", "/elements", {"using": "css selector", "value": css})]

    def wait_element(self, css, timeout=30):
        return wait_for(lambda: self.find(css), timeout, f"element {css}")

    def click(self, css, timeout=30):
        """Clicks the element once it exists and accepts the click (it may be redrawn)."""
        def attempt():
            self._s("POST", f"/element/{self.find(css)}/click", {})
            return True
        return wait_for(attempt, timeout, f"a click on {css}", interval=0.2)

    def clear(self, css):
        self._s("POST", f"/element/{self.find(css)}/clear", {})

    def type(self, css, text):
        self._s("POST", f"/element/{self.find(css)}/value", {"text": text})

    def url(self):
        return self._s("GET", "/url")

    def wait(self, script, timeout=30, what=None, *args):
        return wait_for(lambda: self.execute(script, *args), timeout, what or script, interval=0.2)

    def screenshot(self, path):
        data = self._s("GET", "/screenshot")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def quit(self):
        """Ends the session (the driver kills the program) and the driver."""
        if self.session:
            try:
                self._s("DELETE", "", timeout=30)
            except Exception:  # noqa: BLE001 - the program may be gone already
                pass
            self.session = None
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()
