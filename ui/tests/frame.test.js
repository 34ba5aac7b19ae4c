"use strict";
// The shell document and the bundle, read without a browser: the elements the frame looks
// up, their texts against the English catalogue, the drawings against the icon set, the
// security-policy rules of the page's sources, and the bundle's order.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const vm = require("node:vm");
const { JSDOM } = require("jsdom");
const { loadPage, UI } = require("./support/page-vm.js");
const { spawn } = require("node:child_process");
const { bundle, previewBundle, sourceFiles, writeBundle, PREVIEW_DIR } = require("../build/bundle.js");

const HTML = fs.readFileSync(path.join(UI, "index.html"), "utf8");
const doc = new JSDOM(HTML).window.document;
const page = loadPage();
const en = (key) => page.I18N.t(key);

test("the shell document holds every element of the frame", () => {
  const root = doc.documentElement;
  assert.equal(root.getAttribute("lang"), "en");
  assert.equal(doc.title, "Brenvo Compute");
  assert.equal(doc.querySelector('meta[charset]').getAttribute("charset"), "utf-8");
  assert.equal(doc.querySelector('meta[name="viewport"]').content, "width=device-width, initial-scale=1");
  assert.equal(doc.querySelector('meta[name="color-scheme"]').content, "light dark");
  assert.equal(doc.querySelector('link[rel="stylesheet"]').getAttribute("href"), "styles.css");
  const scripts = [...doc.querySelectorAll("script")];
  assert.deepEqual(scripts.map((s) => s.getAttribute("src")), ["i18n.js", "app.js"]);
  for (const s of scripts) assert.ok(s.hasAttribute("defer"));

  // The skip link is the first focusable element and leads to main.
  const focusable = doc.querySelector("a[href], button, input, select, textarea, [tabindex]:not([tabindex='-1'])");
  assert.ok(focusable.classList.contains("skip-link"));
  assert.equal(focusable.getAttribute("href"), "#main");

  const app = doc.getElementById("app");
  assert.ok(app.classList.contains("app"));
  assert.equal(doc.querySelector("aside.sidebar").parentElement, app);
  const mark = doc.querySelector(".brand svg.mark");
  assert.equal(mark.getAttribute("aria-hidden"), "true");
  const word = doc.querySelector(".brand .wordmark");
  assert.equal(word.getAttribute("role"), "img");
  assert.equal(word.getAttribute("aria-label"), "Brenvo Compute");
  assert.equal(word.getAttribute("title"), "Brenvo Compute");

  const tabs = doc.getElementById("tabs");
  assert.equal(tabs.tagName, "NAV");
  assert.ok(tabs.hasAttribute("hidden"));
  assert.equal(tabs.getAttribute("aria-label"), en("shell.navLabel"));
  assert.deepEqual([...tabs.querySelectorAll("button")].map((b) => b.getAttribute("data-view")), ["home", "earnings", "device", "settings"]);

  const side = doc.getElementById("side-status");
  assert.equal(side.getAttribute("data-tone"), "muted");
  assert.ok(side.querySelector(".dot"));
  assert.equal(side.querySelector(".side-status-text").textContent, en("shell.starting"));
  assert.equal(doc.getElementById("dev-badge").getAttribute("title"), en("common.devBuildTitle"));
  const toggle = doc.getElementById("theme-toggle");
  assert.equal(toggle.getAttribute("aria-label"), en("shell.themeToggle"));
  assert.equal(toggle.getAttribute("title"), en("shell.themeToggleTitle"));
  assert.ok(toggle.querySelector("svg.i-moon") && toggle.querySelector("svg.i-sun"));

  const pilot = doc.getElementById("pilot");
  assert.equal(pilot.getAttribute("role"), "note");
  assert.ok(pilot.hasAttribute("hidden"));
  const main = doc.getElementById("main");
  assert.equal(main.tagName, "MAIN");
  assert.equal(main.getAttribute("tabindex"), "-1");
  assert.equal(main.innerHTML, "");
  assert.equal(doc.getElementById("toast").getAttribute("aria-hidden"), "true");
  const live = doc.getElementById("live");
  assert.equal(live.getAttribute("aria-live"), "polite");
  assert.ok(live.classList.contains("sr-only"));
  assert.match(doc.querySelector("noscript").textContent, /Brenvo Compute.*scripts/);
});

test("the document's texts are the English catalogue's, keyed for the document pass", () => {
  const keyed = [...doc.querySelectorAll("[data-i18n]")];
  assert.equal(keyed.length, 8);
  for (const el of keyed) assert.equal(el.textContent, en(el.getAttribute("data-i18n")), el.getAttribute("data-i18n"));
  for (const el of doc.querySelectorAll("[data-i18n-attr]")) {
    for (const pair of el.getAttribute("data-i18n-attr").split(";")) {
      const [attr, key] = pair.split(":").map((s) => s.trim());
      assert.notEqual(en(key), key, `${key} is in the catalogue`);
      assert.equal(el.getAttribute(attr), en(key), key);
    }
  }
});

test("the document's drawings are the icon set's and the program's mark", () => {
  for (const svg of doc.querySelectorAll("svg.i")) {
    const name = [...svg.classList].find((c) => c.startsWith("i-")).slice(2);
    assert.equal(svg.querySelector("path").getAttribute("d"), page.ICONS[name], name);
    assert.equal(svg.getAttribute("viewBox"), "0 0 24 24");
    assert.equal(svg.getAttribute("aria-hidden"), "true");
  }
  const names = [...doc.querySelectorAll("#tabs svg.i")].map((s) => s.getAttribute("class"));
  assert.deepEqual(names, ["i i-home", "i i-wallet", "i i-device", "i i-settings"]);
  assert.equal(doc.querySelector(".brand svg.mark path").getAttribute("d"), page.MARK_PATH);
  assert.equal(doc.querySelector(".brand svg.mark").getAttribute("viewBox"), "0 0 64 64");
});

test("nothing the security policy refuses: no inline script or style, no eval, no Function", () => {
  assert.doesNotMatch(HTML, /\sstyle\s*=/i);
  assert.doesNotMatch(HTML, /\son[a-z]+\s*=/i);
  for (const s of doc.querySelectorAll("script")) assert.equal(s.textContent.trim(), "", "no inline script");
  assert.equal(doc.querySelectorAll("style").length, 0);
  for (const file of [...sourceFiles(), ...sourceFiles(PREVIEW_DIR)]) {
    const src = fs.readFileSync(file, "utf8");
    const name = path.basename(file);
    assert.doesNotMatch(src, /\beval\s*\(|\bnew\s+Function\b|\bFunction\s*\(/, name);
    assert.doesNotMatch(src, /\sstyle\s*=\s*[\\"'`$]/, `${name} writes no style attribute`);
    assert.doesNotMatch(src, /setAttribute\(\s*["']style["']/, name);
    assert.doesNotMatch(src, /\son(click|load|error|input|change)\s*=/i, name);
  }
});

test("the bundle joins the sources in name order into one script that parses", () => {
  const files = sourceFiles().map((f) => path.basename(f));
  assert.deepEqual(files, [...files].sort());
  assert.equal(files[0], "00-frame.js");
  assert.equal(files[files.length - 1], "90-start.js");
  const text = bundle();
  assert.ok(text.startsWith('"use strict";'));
  let at = -1;
  for (const name of files) {
    const next = text.indexOf(`// ---- ${name} ----`);
    assert.ok(next > at, `${name} in order`);
    at = next;
  }
  assert.doesNotThrow(() => new vm.Script(text, { filename: "app.js" }));

  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "bundle-"));
  const out = writeBundle(path.join(dir, "nested", "app.js"));
  assert.equal(fs.readFileSync(out, "utf8"), text);
  assert.deepEqual(fs.readdirSync(path.dirname(out)), ["app.js"], "no temporary file left behind");
  fs.rmSync(dir, { recursive: true, force: true });
});

test("the program's script leaves the preview backend out; the preview's has it where its name puts it", () => {
  const program = bundle();
  const preview = previewBundle();
  for (const name of ["makePreviewBackend", "demoInvoke", "SAMPLE_DEVICE_ID", "40-preview.js"]) {
    assert.ok(!program.includes(name), `the program's script holds ${name}`);
    assert.ok(preview.includes(name), `the preview's script lacks ${name}`);
  }
  assert.ok(preview.indexOf("// ---- 40-preview.js ----") > preview.indexOf("// ---- 38-actions.js ----"));
  assert.ok(preview.indexOf("// ---- 40-preview.js ----") < preview.indexOf("// ---- 90-start.js ----"));
  assert.doesNotThrow(() => new vm.Script(preview, { filename: "app.js" }));

  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "bundle-"));
  const out = writeBundle(path.join(dir, "app.js"), { preview: true });
  assert.equal(fs.readFileSync(out, "utf8"), preview);
  fs.rmSync(dir, { recursive: true, force: true });
});

// The documented preview command, as a user starts it: the page's files and the preview's
// script come from the server, and nothing else of ui/ does.
test("node build/preview.js serves the page with its preview backend", async (t) => {
  const child = spawn(process.execPath, [path.join(UI, "build", "preview.js"), "0"], { stdio: ["ignore", "pipe", "pipe"] });
  t.after(() => child.kill());
  const base = await new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const m = /(http:\/\/127\.0\.0\.1:\d+)\//.exec(out);
      if (m) resolve(m[1]);
    });
    child.on("exit", (code) => reject(new Error(`preview.js ended with ${code}`)));
  });
  const page = await fetch(`${base}/`);
  assert.equal(page.status, 200);
  assert.match(page.headers.get("content-security-policy"), /script-src 'self'/);
  assert.match(await page.text(), /<script src="app.js" defer><\/script>/);
  const script = await (await fetch(`${base}/app.js`)).text();
  assert.ok(script.includes("makePreviewBackend"));
  assert.equal((await fetch(`${base}/locales/de.json`)).status, 200);
  for (const p of ["/package.json", "/src/00-frame.js", "/preview/40-preview.js", "/locales/../package.json", "/%E0%A4%A"]) {
    assert.equal((await fetch(`${base}${p}`)).status, 404, p);
  }
});
