"use strict";
// The page in WebKitGTK, the engine the program shows it in: a small GTK window of the
// tests' own (runner.py, Debian's /usr/bin/python3 with the WebKit2 4.1 bindings) on a
// private Xvfb display and session bus, driven over JSON lines. `open` gives an object
// with the few calls of a Playwright page that the shared checks use (evaluate,
// waitForFunction, focus, click, keyboard.press and type, setViewportSize; and mouse.click, a real click), so one check runs in both
// engines. Screenshots are taken from the X window with xwd and written as PNG.
const { spawn, execFile } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const readline = require("node:readline");
const { startServer, FREEZE_SCRIPT } = require("../../browser/support/harness.js");
const { encodePng } = require("../../browser/support/png.js");

const RUNNER = path.join(__dirname, "runner.py");
const PYTHON = "/usr/bin/python3"; // Debian's: it has the GObject bindings
const DEADLINE_MS = 60000;

// Before the page's first script, as the window shell does it: its freeze script; policy
// violations and script errors recorded, a count of key releases for the key road.
const BEFORE_PAGE = `
  window.__csp = [];
  window.__errors = [];
  window.__keyups = 0;
  window.__mouseups = 0;
  document.addEventListener("securitypolicyviolation", (e) => { window.__csp.push(e.violatedDirective + " " + e.blockedURI); });
  window.addEventListener("error", (e) => { window.__errors.push(String(e.message)); });
  window.addEventListener("unhandledrejection", (e) => { window.__errors.push("unhandled: " + String(e.reason)); });
  window.addEventListener("keyup", () => { window.__keyups += 1; }, true);
  window.addEventListener("mouseup", () => { window.__mouseups += 1; }, true);
  ${FREEZE_SCRIPT};
`;

// Waits for Xvfb to name the display it took (-displayfd picks a free one); one that names
// none within the deadline is ended, and so is its process group.
function startXvfb() {
  const proc = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x3200x24", "-nolisten", "tcp"], { stdio: ["ignore", "ignore", "pipe", "pipe"], detached: true });
  return new Promise((resolve, reject) => {
    let out = "";
    let err = "";
    const timer = setTimeout(() => {
      endGroup(proc).then(() => reject(new Error(`Xvfb named no display in ${DEADLINE_MS} ms: ${err.slice(-400)}`)));
    }, DEADLINE_MS);
    proc.stderr.on("data", (d) => { err = (err + d).slice(-4000); });
    proc.stdio[3].on("data", (d) => {
      out += d;
      if (!out.includes("\n")) return;
      clearTimeout(timer);
      resolve({ proc, display: `:${out.trim()}` });
    });
    proc.on("error", (e) => { clearTimeout(timer); reject(new Error(`Xvfb cannot start: ${e.message}`)); });
    proc.on("exit", (code) => { clearTimeout(timer); reject(new Error(`Xvfb ended (${code}): ${err.slice(-400)}`)); });
  });
}

// Ends a process group we started, and waits for its leader.
function endGroup(proc) {
  if (!proc || proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      try { process.kill(-proc.pid, "SIGKILL"); } catch (e) { /* gone */ }
    }, 5000);
    proc.on("exit", () => { clearTimeout(timer); resolve(); });
    try { process.kill(-proc.pid, "SIGTERM"); } catch (e) { clearTimeout(timer); resolve(); }
  });
}

// The runner on its own display and bus, with private home and XDG folders. When the runner
// does not come up, what was started for it is ended and its home folder removed.
async function startEngine({ python = PYTHON } = {}) {
  const x = await startXvfb();
  let home = null;
  let runner = null;
  try {
    home = fs.mkdtempSync(path.join(os.tmpdir(), "brenvo-webkit-"));
    runner = spawnRunner(x, home, python);
    await runner.engine.send({ op: "scripts", sources: [BEFORE_PAGE] });
    return runner.engine;
  } catch (e) {
    if (runner) await endGroup(runner.child);
    await endGroup(x.proc);
    if (home) fs.rmSync(home, { recursive: true, force: true });
    throw e;
  }
}

// The runner process and its JSON-lines road; `close` ends it, then the display, and removes
// the home folder.
function spawnRunner(x, home, python) {
  const dirs = { HOME: home, XDG_CONFIG_HOME: `${home}/config`, XDG_DATA_HOME: `${home}/data`, XDG_CACHE_HOME: `${home}/cache`, XDG_RUNTIME_DIR: `${home}/run` };
  for (const d of Object.values(dirs)) fs.mkdirSync(d, { recursive: true, mode: 0o700 });
  const env = { ...process.env, ...dirs, DISPLAY: x.display, NO_AT_BRIDGE: "1", GTK_A11Y: "none", WEBKIT_DISABLE_COMPOSITING_MODE: "1" };
  delete env.WAYLAND_DISPLAY;
  const proc = spawn("dbus-run-session", ["--", python, RUNNER], { env, stdio: ["pipe", "pipe", "pipe"], detached: true });
  let stderr = "";
  proc.stderr.on("data", (d) => { stderr = (stderr + d).slice(-4000); });
  const waiting = new Map();
  let next = 0;
  let ended = null;
  const failAll = (why) => {
    ended = why;
    for (const w of waiting.values()) {
      clearTimeout(w.timer);
      w.reject(new Error(why));
    }
    waiting.clear();
  };
  proc.on("exit", (code) => failAll(`the WebKit runner ended (${code}): ${stderr.slice(-1500)}`));
  proc.on("error", (e) => failAll(`the WebKit runner cannot start: ${e.message}`));
  // A write to a runner that has just ended fails here; its end is reported above.
  proc.stdin.on("error", () => {});
  readline.createInterface({ input: proc.stdout }).on("line", (line) => {
    let m;
    try { m = JSON.parse(line); } catch (e) { return; } // a library's own chatter
    const w = m && waiting.get(m.id);
    if (!w) return;
    waiting.delete(m.id);
    clearTimeout(w.timer);
    if ("err" in m) w.reject(new Error(m.err));
    else w.resolve(m.ok);
  });
  const send = (msg) => new Promise((resolve, reject) => {
    if (ended) return reject(new Error(ended));
    next += 1;
    const id = next;
    const timer = setTimeout(() => {
      waiting.delete(id);
      reject(new Error(`no answer of the WebKit runner to ${msg.op} in ${DEADLINE_MS} ms`));
    }, DEADLINE_MS);
    waiting.set(id, { resolve, reject, timer });
    proc.stdin.write(`${JSON.stringify({ id, ...msg })}\n`);
  });
  const engine = {
    env,
    send,
    async close() {
      proc.stdin.end();
      await endGroup(proc);
      await endGroup(x.proc);
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
  return { child: proc, engine };
}

// Runs `fn` (a function, never a string) with the JSON arguments in the page; awaits it.
const call = (fn, args) => `return await (${fn.toString()})(...${JSON.stringify(args)});`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `fn` in the page until it returns a truthy value; fails after a generous deadline.
async function waitIn(send, fn, args, what) {
  const end = Date.now() + DEADLINE_MS;
  for (;;) {
    const v = await send({ op: "eval", body: call(fn, args) });
    if (v) return v;
    if (Date.now() > end) throw new Error(`waited in vain for ${what || fn.toString().slice(0, 120)}`);
    await sleep(25);
  }
}

// The window's pixels (xwd: its 100-byte header gives the size, the pixel layout and the
// colour masks) as a PNG and a pixel reader.
function fromXwd(buf) {
  const h = (i) => buf.readUInt32BE(i * 4);
  const [headerSize, width, height, byteOrder, bpp, bytesPerLine, rMask, gMask, bMask, ncolors] = [h(0), h(4), h(5), h(7), h(11), h(12), h(14), h(15), h(16), h(19)];
  if (bpp !== 32) throw new Error(`xwd: ${bpp} bits per pixel`);
  const shift = (m) => Math.log2(m & -m);
  const data = headerSize + ncolors * 12;
  const pixel = (x, y) => {
    const at = data + y * bytesPerLine + x * 4;
    const px = byteOrder === 0 ? buf.readUInt32LE(at) : buf.readUInt32BE(at);
    return [(px & rMask) >>> shift(rMask), (px & gMask) >>> shift(gMask), (px & bMask) >>> shift(bMask)];
  };
  return { width, height, pixel, png: () => encodePng(width, height, pixel) };
}

const KEY_NAMES = { "Shift+Tab": "shift+Tab" };

// One engine and one page server for a test file, as sharedBrowser does for Chromium.
function sharedWebKit(test) {
  const env = { server: null, engine: null };
  test.before(async () => {
    env.server = await startServer();
    env.engine = await startEngine();
  });
  test.after(async () => {
    if (env.engine) await env.engine.close();
    if (env.server) await env.server.close();
  });
  let loads = 0;
  // Loads the page (a fresh view: a reused one may show the last page's pixels) at the
  // given size; waits for the start sequence, then stops the poll, so that nothing redraws
  // a screen while a check reads it (tests call `tick` for a poll's turn).
  env.open = async ({ fragment = "step=welcome", width = 1100, height = 800 } = {}) => {
    const { send } = env.engine;
    loads += 1;
    const page = {
      evaluate: (fn, arg) => send({ op: "eval", body: call(fn, arg === undefined ? [] : [arg]) }),
      waitForFunction: (fn, arg) => waitIn(send, fn, arg === undefined ? [] : [arg]),
      async setViewportSize({ width: w, height: h }) {
        await send({ op: "size", width: w, height: h });
        await waitIn(send, (a, b) => window.innerWidth === a && window.innerHeight === b, [w, h], `a view of ${w}×${h}`);
      },
      focus: (selector) => page.evaluate((s) => { document.querySelector(s).focus(); }, selector),
      // The element's own click, after it is scrolled into view (as a pointer would find it).
      click: (selector) => page.evaluate((s) => {
        const el = document.querySelector(s);
        el.scrollIntoView({ block: "nearest" });
        el.click();
      }, selector),
      // A real press and release of the mouse's button at the middle of the element.
      mouse: {
        async click(selector) {
          const at = await page.evaluate((s) => {
            const el = document.querySelector(s);
            el.scrollIntoView({ block: "nearest" });
            const r = el.getBoundingClientRect();
            return { x: r.left + r.width / 2, y: r.top + r.height / 2, ups: window.__mouseups };
          }, selector);
          await send({ op: "click", x: at.x, y: at.y });
          await waitIn(send, (n) => window.__mouseups > n, [at.ups], `the click on ${selector} to arrive`);
        },
      },
      keyboard: {
        async press(key) {
          const before = await page.evaluate(() => window.__keyups);
          await send({ op: "keys", keys: [KEY_NAMES[key] || key] });
          await waitIn(send, (n) => window.__keyups > n, [before], `the key ${key} to arrive`);
        },
        // One key per character, as typed.
        async type(text) {
          const before = await page.evaluate(() => window.__keyups);
          await send({ op: "type", text });
          await waitIn(send, (n) => window.__keyups >= n, [before + [...text].length], `the keys of ${text} to arrive`);
        },
      },
      // The text put on the desktop's clipboard, for a paste with the keys.
      clipboard: (text) => send({ op: "clipboard", text }),
      // The view's pixels (written as PNG to `file` when given), with a reader of pixels.
      async screenshot(file) {
        const xid = await send({ op: "xid" });
        const out = await new Promise((resolve, reject) => {
          execFile("xwd", ["-silent", "-id", String(xid)], { env: env.engine.env, encoding: "buffer", maxBuffer: 64 << 20 }, (e, stdout) => (e ? reject(e) : resolve(stdout)));
        });
        const shot = fromXwd(out);
        if (file) {
          fs.mkdirSync(path.dirname(file), { recursive: true });
          fs.writeFileSync(file, shot.png());
        }
        return shot;
      },
    };
    await send({ op: "size", width, height });
    await send({ op: "load", fresh: true, url: `${env.server.base}/index.html?load=${loads}${fragment ? `#${fragment}` : ""}` });
    await page.setViewportSize({ width, height });
    await page.waitForFunction(() => typeof pollTimer !== "undefined" && pollTimer !== null);
    await page.evaluate(() => clearInterval(pollTimer));
    return {
      page,
      // Motion off: a screenshot or a measurement reads what a view ends with. The orb, which
      // the page moves itself, is held at rest as with reduced motion.
      still: () => page.evaluate(() => {
        const sheet = new CSSStyleSheet();
        sheet.replaceSync("*, *::before, *::after { animation: none !important; transition: none !important; }" +
          " .orb, .orb .ring { transform: none !important; } .orb .ring { opacity: 0 !important; }");
        document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
      }),
      async faults() {
        return page.evaluate(() => [...window.__csp.map((c) => `csp: ${c}`), ...window.__errors]);
      },
    };
  };
  return env;
}

module.exports = { sharedWebKit, startEngine };
