"use strict";
// Every setup screen and every view of the preview in English and Arabic, light and dark:
// drawn under the program's security policy without a message key or a fault, with the
// layout mirrored in Arabic, and saved as screenshots for people to look at
// (build/ui-screenshots/, git-ignored).
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { startServer, launchBrowser, openPage, SCREENSHOTS } = require("./support/harness.js");
const { KEY_RE } = require("./fixtures/scripted-support.js");

let server;
let browser;
test.before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  fs.mkdirSync(SCREENSHOTS, { recursive: true });
});
test.after(async () => {
  await browser.close();
  await server.close();
});

const SETUP_SCREENS = [
  ["setup-welcome", "step=welcome"],
  ["setup-signin", "step=signin&signin=idle"],
  ["setup-code", "step=signin"],
  ["setup-signed-in", "step=signin&signin=consent_required"],
  ["setup-consent", "step=consent"],
  ["setup-consent-refused", "step=consent&consent=refused"],
  ["setup-replace", "step=device&signin=choose_replace"],
  ["setup-blocked", "step=device&signin=blocked"],
  ["setup-enrolling", "step=device&signin=enrolling"],
  ["setup-done", "step=device"],
];
const VIEW_SCREENS = [
  ["view-home", "view=home"],
  ["view-earnings", "view=earnings"],
  ["view-device", "view=device"],
  ["view-settings", "view=settings"],
  ["view-down", "view=home&state=down"],
];

// One window per group: setup screens and views, each in a language and a theme.
const GROUPS = [];
for (const lang of ["en", "ar"]) {
  for (const theme of ["light", "dark"]) {
    GROUPS.push(["setup", SETUP_SCREENS, lang, theme], ["views", VIEW_SCREENS, lang, theme]);
  }
}

// Shows a screen in the loaded page without loading it again: a fresh preview backend for
// the fragment's options, the page's caches emptied, then the step or the view entered.
async function show(page, fragment) {
  await page.evaluate(async (f) => {
    const opts = new URLSearchParams(f);
    previewBackend = makePreviewBackend(opts, () => Date.now(), fetchPageFile);
    estimateCache = earnCache = walletCache = deviceCache = consentCache = null;
    enrollReset();
    onboardStep = opts.get("step") === null ? null : normStep(opts.get("step"));
    if (opts.get("view") !== null) view = normView(opts.get("view"));
    await refresh();
    if (onboardStep === null) setView(view);
    else goStep(onboardStep);
  }, fragment);
  await page.waitForFunction(() => inflight.size === 0);
}

for (const [group, screens, lang, theme] of GROUPS) {
  test(`${group} in ${lang}, ${theme}: drawn whole; screenshots`, async () => {
    const p = await openPage(browser, server, { fragment: `step=welcome&lang=${lang}&theme=${theme}` });
    try {
      const { page } = p;
      assert.equal(await page.getAttribute("html", "dir"), lang === "ar" ? "rtl" : "ltr");
      for (const [name, fragment] of screens) {
        await show(page, fragment);
        const text = await page.evaluate(() => document.getElementById("main").innerText);
        assert.doesNotMatch(text, KEY_RE, `${name}: no message key`);
        assert.doesNotMatch(text, /\{[a-zA-Z]+\}/, `${name}: no unfilled placeholder`);
        if (lang === "ar" && name === "setup-consent") {
          assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector(".consent-text")).direction), "ltr");
        }
        await page.screenshot({ path: path.join(SCREENSHOTS, `${name}-${lang}-${theme}.png`), fullPage: true, animations: "disabled" });
      }
      assert.deepEqual(await p.faults(), []);
    } finally {
      await p.close();
    }
  });
}
