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
const { lightestIn } = require("../browser/support/png.js");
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

test("WebKitGTK, dark theme: the language list opens no window of the engine's own; it is drawn dark in the page, and the arrow keys and Enter choose", async () => {
  const p = await env.open({ fragment: "view=settings&theme=dark" });
  const { page } = p;
  await p.still();
  await showScreen(page, "view=settings");
  await page.focus("#locale-select");
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Tab");
  const faults = [];
  for (const key of ["Space", "Enter", "alt+Down"]) {
    await page.keyboard.press(key);
    await page.evaluate(() => document.activeElement.id); // the engine's answer to the key comes before this one
    const popups = await env.engine.send({ op: "popups" });
    if (popups !== 0) faults.push(`${key}: ${popups} pop-up window(s)`);
    if (popups !== 0) await page.keyboard.press("Escape");
  }
  // The list's own box in the page: dark where no option is drawn (its lower end).
  await page.evaluate(() => document.getElementById("locale-select").scrollIntoView({ block: "center" }));
  const box = await page.evaluate(() => {
    const r = document.getElementById("locale-select").getBoundingClientRect();
    return { left: r.left + 6, top: r.bottom - 8, width: r.width - 12, height: 4 };
  });
  const lightest = lightestIn(await page.screenshot(path.join(SCREENSHOTS, "webkit-view-settings-language-dark.png")), box);
  if (lightest > 0.2) faults.push(`the list has a light part (luminance ${lightest.toFixed(2)})`);
  // Down twice and Enter: the language two entries further is chosen, once.
  const before = await page.evaluate(() => ({ lang: I18N.locale(), index: document.getElementById("locale-select").selectedIndex }));
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  if ((await page.evaluate(() => I18N.locale())) !== before.lang) faults.push("an arrow key changed the language");
  await page.keyboard.press("Enter");
  const want = await page.evaluate((i) => document.getElementById("locale-select").options[i + 2].value, before.index);
  await page.waitForFunction((w) => I18N.locale() === w, want);
  assert.deepEqual(faults, []);
  assert.deepEqual(await p.faults(), []);
});
