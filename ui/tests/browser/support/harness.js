"use strict";
// Real-browser tests of the page: Debian's Chromium driven by playwright-core, against the
// page files served from ui/ by a small static server on 127.0.0.1 that sends the program's
// content security policy. The script app.js is joined from ui/src in memory (probes of the
// tests can be joined in too), so no build step has to run first.
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");
const { previewBundle } = require("../../../build/bundle.js");
const { CSP, TYPES, sendPageFile } = require("../../../build/page-server.js");

const UI = path.resolve(__dirname, "..", "..", "..");
const FIXTURES = path.resolve(__dirname, "..", "fixtures");
const CHROMIUM = "/usr/bin/chromium";
const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// A static server of the page. `probes` are extra script files joined into app.js.
async function startServer({ probes = [] } = {}) {
  const appJs = previewBundle(probes.map((p) => path.join(FIXTURES, p)));
  const overrides = new Map(); // path -> {status, body}
  const requests = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    let p = decodeURIComponent(url.pathname);
    if (p === "/") p = "/index.html";
    requests.push(p);
    const headers = { "Cache-Control": "no-store", "X-Content-Type-Options": "nosniff" };
    if (overrides.has(p)) {
      const o = overrides.get(p);
      res.writeHead(o.status, { ...headers, "Content-Type": TYPES[path.extname(p)] || "text/plain" });
      res.end(o.body);
      return;
    }
    if (p === "/favicon.ico") {
      res.writeHead(204, headers); // the browser asks by itself; the page names no icon
      res.end();
      return;
    }
    if (p === "/__blank.html") {
      res.writeHead(200, { ...headers, "Content-Type": TYPES[".html"] });
      res.end("<!doctype html><title>blank</title>");
      return;
    }
    sendPageFile(res, p, appJs, headers);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    base,
    requests,
    override(p, status, body) {
      overrides.set(p, { status, body });
    },
    clear(p) {
      overrides.delete(p);
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// One headless Chromium for a test file. Playwright gives every launch a fresh, temporary
// profile folder, and every context its own storage.
function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
}

// What the window shell runs before the page's first script, read from the program's built-in
// configuration (its security.freeze_script), so that the page is tried as the program runs it.
const FREEZE_SCRIPT = (() => {
  const file = path.join(UI, "..", "host", "config", "built_in_config.json");
  const script = JSON.parse(fs.readFileSync(file, "utf8")).security?.freeze_script;
  if (typeof script !== "string" || script.trim() === "") throw new Error(`${file} names no security.freeze_script`);
  return script;
})();

// The shell's script before the page's first one; also records policy violations, which the
// tests require to stay empty.
const BEFORE_PAGE = `
  window.__csp = [];
  document.addEventListener("securitypolicyviolation", (e) => {
    window.__csp.push(e.violatedDirective + " " + e.blockedURI);
  });
  ${FREEZE_SCRIPT};
`;

// The system's preferred languages, when a test stored others for the next load.
const SYSTEM_LANGUAGES = `
  try {
    const langs = JSON.parse(window.localStorage.getItem("test.languages"));
    if (Array.isArray(langs)) {
      Object.defineProperty(navigator, "languages", { get: () => langs.slice() });
      Object.defineProperty(navigator, "language", { get: () => langs[0] });
    }
  } catch (e) {}
`;

/**
 * Opens the page in a new context.
 *   fragment  the address fragment (preview options), without "#"
 *   storage   local storage entries set before the page loads: {key: rawText}
 *   init      more scripts to run before the page (a host bridge, for instance)
 *   clock     install the fake clock, so that the tests drive the poll's timers
 *   context   options for the browser context (colorScheme, viewport, locale)
 *   waitStart wait until the start sequence has finished (default true)
 */
async function openPage(browser, server, opts = {}) {
  const context = await browser.newContext({ locale: "en-US", viewport: { width: 1100, height: 800 }, ...(opts.context || {}) });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(`pageerror: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(`console: ${m.text()}`);
  });
  if (opts.storage) {
    await page.goto(`${server.base}/__blank.html`);
    await page.evaluate((entries) => {
      for (const [k, v] of Object.entries(entries)) window.localStorage.setItem(k, v);
    }, opts.storage);
  }
  // The fake clock stands still from the start: only the test moves time (a busy machine
  // would otherwise run poll ticks in between the test's steps).
  if (opts.clock) {
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
  }
  await page.addInitScript(BEFORE_PAGE);
  await page.addInitScript(SYSTEM_LANGUAGES);
  for (const script of opts.init || []) await page.addInitScript(script);
  let loads = 0;
  const load = async (fragment, waitStart) => {
    loads += 1;
    await page.goto(`${server.base}/index.html?load=${loads}${fragment ? `#${fragment}` : ""}`);
    if (waitStart !== false) await page.waitForFunction(() => pollTimer !== null);
  };
  await load(opts.fragment, opts.waitStart);
  return {
    page,
    context,
    problems,
    // Loads the page again in the same window (cheaper than a new one), with the local
    // storage replaced by `storage` and, optionally, other system languages.
    async reload({ storage = {}, fragment, languages } = {}) {
      const entries = { ...storage };
      if (languages) entries["test.languages"] = JSON.stringify(languages);
      await page.evaluate((e) => {
        window.localStorage.clear();
        for (const [k, v] of Object.entries(e)) window.localStorage.setItem(k, v);
      }, entries);
      await load(fragment);
    },
    // Policy violations and script errors seen so far (console errors of failed fetches
    // that a test caused on purpose can be allowed by pattern).
    async faults(allowed = []) {
      const csp = await page.evaluate("window.__csp");
      return [...csp.map((c) => `csp: ${c}`), ...problems].filter((p) => !allowed.some((re) => re.test(p)));
    },
    close: () => context.close(),
  };
}

// Runs the poll's next `n` ticks with the fake clock. The preview answers within microtask
// turns of the tick that asked, so they have all arrived when the next evaluation runs.
async function ticks(page, n) {
  const target = (await page.evaluate("ticks")) + n;
  await page.clock.runFor(1500 * n);
  await page.waitForFunction((n) => ticks >= n, target);
}

const SCREENSHOTS = path.resolve(UI, "..", "build", "ui-screenshots");

// Shows a screen of the preview in the loaded page without loading it again: a fresh
// preview backend for the fragment's options (as in the address), the page's caches
// emptied, then the step or the view entered. "loading" shows the screen before the first
// status (hold the fake clock, or the next poll replaces it).
async function showScreen(page, fragment) {
  await page.evaluate(async (f) => {
    if (f === "loading") {
      snap = null;
      onboardStep = null;
      render({ force: true, enter: true });
      return;
    }
    const opts = new URLSearchParams(f);
    previewBackend = makePreviewBackend(opts, () => Date.now(), fetchPageFile);
    estimateCache = earnCache = walletCache = deviceCache = consentCache = null;
    updateState = null;
    enrollReset();
    onboardStep = opts.get("step") === null ? null : normStep(opts.get("step"));
    if (opts.get("view") !== null) view = normView(opts.get("view"));
    await refresh();
    if (onboardStep === null) setView(view);
    else goStep(onboardStep);
  }, fragment);
  await page.waitForFunction(() => inflight.size === 0);
}

// Every setup screen and every view of the preview, by name and fragment.
const SETUP_SCREENS = Object.freeze([
  ["setup-welcome", "step=welcome"],
  ["setup-signin", "step=signin&signin=idle"],
  ["setup-code", "step=signin"],
  ["setup-signed-in", "step=signin&signin=consent_required"],
  ["setup-consent", "step=consent"],
  ["setup-consent-refused", "step=consent&consent=refused"],
  ["setup-signin-first", "step=device&signin=idle"],
  ["setup-replace", "step=device&signin=choose_replace"],
  ["setup-blocked", "step=device&signin=blocked"],
  ["setup-enrolling", "step=device&signin=enrolling"],
  ["setup-done", "step=device"],
]);
const VIEW_SCREENS = Object.freeze([
  ["view-home", "view=home"],
  ["view-earnings", "view=earnings"],
  ["view-device", "view=device"],
  ["view-settings", "view=settings"],
  ["view-down", "view=home&state=down"],
]);

// The set-up every browser test file shares: one server (with `serverOptions`, then handed
// to `prepare` if given) and one browser for the file's tests, made before the first and
// closed after the last. `open` is openPage on them.
function sharedBrowser(test, serverOptions, prepare) {
  const env = { server: null, browser: null, open: (opts) => openPage(env.browser, env.server, opts) };
  test.before(async () => {
    env.server = await startServer(serverOptions);
    if (prepare) prepare(env.server);
    env.browser = await launchBrowser();
  });
  test.after(async () => {
    if (env.browser) await env.browser.close();
    if (env.server) await env.server.close();
  });
  return env;
}

module.exports = { startServer, launchBrowser, openPage, sharedBrowser, ticks, showScreen, SETUP_SCREENS, VIEW_SCREENS, SCREENSHOTS, FIXTURES, UI, CSP, FREEZE_SCRIPT };
// Note for tests: page.waitForFunction takes functions here, never strings: with a string
// predicate the driver evaluates text inside the page, which the security policy refuses.
