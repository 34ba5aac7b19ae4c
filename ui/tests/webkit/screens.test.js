"use strict";
// Every screen in WebKitGTK, the engine the program shows the page in: axe-core's WCAG 2.0
// to 2.2 A and AA rules on the loading screen, every setup step and every view, light and
// dark, English and Arabic, wide and 420 px wide; what only the screen shows (the radio
// buttons' and the number field's colours) read off screenshots, which are kept in
// build/ui-screenshots/ beside Chromium's.
const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { showScreen, SCREENSHOTS } = require("../browser/support/harness.js");
const { AXE, settingsControls, darkControlFaults } = require("../browser/support/checks.js");
const { axeWalk } = require("../browser/support/walks.js");
const { sharedWebKit } = require("./support/webkit.js");

const env = sharedWebKit(test);

for (const lang of ["en", "ar"]) {
  test(`WebKitGTK: no WCAG A or AA violation on any screen in ${lang}, light and dark, wide and 420 px`, async () => {
    const p = await env.open({ fragment: `step=welcome&lang=${lang}` });
    // As a function body of the runner's: the page's policy refuses eval.
    await env.engine.send({ op: "eval", body: AXE });
    assert.equal(await p.page.evaluate(() => typeof window.axe), "object", "axe-core is loaded");
    await p.still();
    assert.deepEqual(await axeWalk(p.page), []);
    assert.deepEqual(await p.faults(), []);
  });
}

// The whole page at the window's width: the window grows to the document's height.
async function fullShot(page, width, file) {
  const height = await page.evaluate(() => Math.min(3200, document.documentElement.scrollHeight));
  await page.setViewportSize({ width, height });
  return page.screenshot(file);
}

test("WebKitGTK, dark theme: an unchecked radio button is drawn dark, the checked one in the accent; the number field has no light parts", async () => {
  const p = await env.open({ fragment: "view=settings&theme=dark" });
  const { page } = p;
  await p.still();
  const faults = [];
  for (const [lang, width] of [["en", 1100], ["ar", 1100], ["en", 420]]) {
    await page.evaluate((c) => applyLocale(c), lang);
    await page.setViewportSize({ width, height: 800 });
    await showScreen(page, "view=settings");
    const shot = await fullShot(page, width, path.join(SCREENSHOTS, `webkit-view-settings-${lang}-dark${width === 1100 ? "" : `-${width}`}.png`));
    faults.push(...darkControlFaults(shot, await page.evaluate(settingsControls)).map((f) => `${lang} ${width}: ${f}`));
  }
  assert.deepEqual(faults, []);
  assert.deepEqual(await p.faults(), []);
});

test("WebKitGTK screenshots: the Arabic earnings view, light and dark", async () => {
  const p = await env.open({ fragment: "view=earnings&lang=ar" });
  const { page } = p;
  await p.still();
  for (const theme of ["light", "dark"]) {
    await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
    await showScreen(page, "view=earnings");
    await fullShot(page, 1100, path.join(SCREENSHOTS, `webkit-view-earnings-ar-${theme}.png`));
  }
  assert.deepEqual(await p.faults(), []);
});
