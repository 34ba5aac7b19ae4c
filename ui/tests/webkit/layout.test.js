"use strict";
// Layout in WebKitGTK: the narrow-window reflow of every screen in every language, texts
// that must not be reordered in Arabic, amount ranges and digits, and how a setup step
// starts in a small window.
const test = require("node:test");
const assert = require("node:assert/strict");
const { showScreen, SETUP_SCREENS, VIEW_SCREENS } = require("../browser/support/harness.js");
const { LANGS, overflows, brokenRuns, amountRanges, foreignDigits, setupAtTop, stretchedPrimaries } = require("../browser/support/checks.js");
const { sharedWebKit } = require("./support/webkit.js");

const env = sharedWebKit(test);
const SCREENS = [["loading", "loading"], ...SETUP_SCREENS, ...VIEW_SCREENS];

// Without motion: the orb's rings ripple past its box by design, the layout is measured.
const still = (page) =>
  page.evaluate(() => {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync("*, *::before, *::after { animation: none !important; transition: none !important; }");
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  });

test("WebKitGTK: at 780, 420 and 360 px no screen scrolls sideways or sticks out of its card, in all 12 languages", async () => {
  const p = await env.open({ width: 420 });
  const { page } = p;
  await still(page);
  const faults = [];
  for (const lang of LANGS) {
    await page.evaluate((c) => applyLocale(c), lang);
    for (const width of [780, 420, 360]) {
      await page.setViewportSize({ width, height: 800 });
      for (const [screen, fragment] of SCREENS) {
        await showScreen(page, fragment);
        for (const f of await page.evaluate(overflows)) faults.push(`${lang} ${width} ${screen}: ${f}`);
      }
    }
  }
  assert.deepEqual(faults, []);
  assert.deepEqual(await p.faults(), []);
});

test("WebKitGTK, right to left: temperatures, the consent version and every amount stay whole; ranges read low to high", async () => {
  const p = await env.open({ fragment: "step=welcome&lang=ar" });
  const { page } = p;
  const faults = [];
  const runs = [
    ["view=device", "\\d+\\s*°C"],
    ["step=device", "\\d+\\s*°C"],
    ["step=consent", "\\d{4}-\\d{2}-\\d{2}\\.draft-2"],
    ["view=earnings", "\\$[\\d,]+\\.\\d+"],
    ["view=home", "\\$[\\d,]+\\.\\d+"],
  ];
  for (const width of [1100, 420, 360]) {
    await page.setViewportSize({ width, height: 800 });
    for (const [fragment, source] of runs) {
      await showScreen(page, fragment);
      for (const run of await page.evaluate(brokenRuns, source)) faults.push(`${width} ${fragment}: "${run}" broken`);
    }
    for (const fragment of ["view=earnings", "view=home"]) {
      await showScreen(page, fragment);
      const ranges = await page.evaluate(amountRanges);
      assert.ok(ranges.length >= (fragment === "view=earnings" ? 2 : 1), `${fragment}: the ranges are there`);
      for (const r of ranges) if (!r.lowAtStart) faults.push(`${width} ${fragment}: "${r.range}" reads high to low`);
    }
  }
  assert.deepEqual(faults, []);
});

test("WebKitGTK: every number, date and time of every view is in Latin digits, in all 12 languages", async () => {
  const p = await env.open();
  const { page } = p;
  const faults = [];
  for (const lang of LANGS) {
    await page.evaluate((c) => applyLocale(c), lang);
    for (const [screen, fragment] of [...VIEW_SCREENS, ["setup-done", "step=device"]]) {
      await showScreen(page, fragment);
      const found = await page.evaluate(foreignDigits);
      if (found.length) faults.push(`${lang} ${screen}: ${found.join(" ")}`);
    }
  }
  assert.deepEqual(faults, []);
});

test("WebKitGTK at 380×560: a new setup step opens at its top; primary setup buttons span the row", async () => {
  const p = await env.open({ fragment: "step=welcome", width: 380, height: 560 });
  const { page } = p;
  for (const lang of ["en", "ar"]) {
    await page.evaluate((c) => applyLocale(c), lang);
    await showScreen(page, "step=welcome");
    assert.deepEqual(await page.evaluate(setupAtTop), { scrollY: 0, stepperInView: true }, `${lang}: the welcome step`);
    // Read the list to its end, then "I understand" from the bottom of the page.
    await page.evaluate(() => {
      const list = document.getElementById("disclosure");
      list.scrollTop = list.scrollHeight;
    });
    await page.waitForFunction(() => !document.getElementById("agree").disabled);
    await page.evaluate(() => {
      window.scrollTo(0, document.documentElement.scrollHeight);
      document.getElementById("agree").click();
    });
    await page.waitForFunction(() => onboardStep === "signin");
    assert.deepEqual(await page.evaluate(setupAtTop), { scrollY: 0, stepperInView: true }, `${lang}: the sign-in step after "I understand"`);
    const faults = [];
    for (const [screen, fragment] of SETUP_SCREENS) {
      await showScreen(page, fragment);
      for (const f of await page.evaluate(stretchedPrimaries)) faults.push(`${lang} ${screen}: ${f}`);
    }
    assert.deepEqual(faults, []);
  }
  assert.deepEqual(await p.faults(), []);
});
