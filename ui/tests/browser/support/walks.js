"use strict";
// The screen-level checks as walks over the page, one copy for both engines: each takes a
// page (Playwright's in Chromium, tests/webkit/support/webkit.js's in WebKitGTK; only
// evaluate, waitForFunction, focus, click, keyboard.press and setViewportSize are used) with
// the start sequence done and the poll stopped, and gives back the faults it found, one
// line each.
const { showScreen, SETUP_SCREENS, VIEW_SCREENS } = require("./harness.js");
const C = require("./checks.js");

const SCREENS = Object.freeze([["loading", "loading"], ...SETUP_SCREENS, ...VIEW_SCREENS]);

// axe-core (already loaded into the page) on every screen, wide and 420 px, light and dark.
async function axeWalk(page) {
  const found = [];
  for (const width of [1100, 420]) {
    await page.setViewportSize({ width, height: 800 });
    for (const theme of ["light", "dark"]) {
      await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
      for (const [screen, fragment] of SCREENS) {
        await showScreen(page, fragment);
        // The entrance animation fades the view in; audit the colours it ends with.
        await page.evaluate(() => document.getElementById("main").classList.remove("enter"));
        for (const v of await page.evaluate(C.audit, C.TAGS)) found.push(`${width} ${theme} ${screen}: ${v}`);
      }
    }
  }
  return found;
}

// Every screen in every language at 780, 420 and 360 px: nothing sticks out (motion off).
async function reflowWalk(page) {
  const faults = [];
  for (const lang of C.LANGS) {
    await page.evaluate((c) => applyLocale(c), lang);
    for (const width of [780, 420, 360]) {
      await page.setViewportSize({ width, height: 800 });
      for (const [screen, fragment] of SCREENS) {
        await showScreen(page, fragment);
        for (const f of await page.evaluate(C.overflows)) faults.push(`${lang} ${width} ${screen}: ${f}`);
      }
    }
  }
  return faults;
}

// In Arabic: texts that must stay whole and in their own order, and the amount ranges.
const RTL_RUNS = Object.freeze([
  ["view=device", "\\d+\\s*°C", 2],
  ["view=device", "\\d+\\u200e?%", 3],
  ["view=home", "\\d+\\s*GB", 2],
  ["view=earnings", "\\$[\\d.]+\\u2069?/kWh", 1],
  ["view=earnings", "\\d+\\s*W\\b", 1],
  ["step=device", "\\d+\\s*°C", 1],
  ["step=consent", "\\d{4}-\\d{2}-\\d{2}\\.draft-2", 1],
  ["view=earnings", "\\$[\\d,]+\\.\\d+", 18],
  ["view=home", "\\$[\\d,]+\\.\\d+", 2],
]);
async function rightToLeftWalk(page) {
  const faults = [];
  await page.evaluate(() => applyLocale("ar"));
  for (const width of [1100, 420, 360]) {
    await page.setViewportSize({ width, height: 800 });
    for (const [fragment, source, count] of RTL_RUNS) {
      await showScreen(page, fragment);
      const text = await page.evaluate(() => document.getElementById("main").textContent);
      const found = [...text.matchAll(new RegExp(source, "gu"))].length;
      if (found !== count) faults.push(`${width} ${fragment}: ${found} of ${count} texts like ${source}`);
      for (const run of await page.evaluate(C.brokenRuns, source)) faults.push(`${width} ${fragment}: "${run}" broken`);
    }
    // The estimate's headline and base tile, and the Home strip: one reading order.
    for (const [fragment, count] of [["view=earnings", 2], ["view=home", 1]]) {
      await showScreen(page, fragment);
      const ranges = await page.evaluate(C.amountRanges);
      if (ranges.length !== count) faults.push(`${width} ${fragment}: ${ranges.length} of ${count} ranges`);
      for (const r of ranges) if (!r.lowAtStart) faults.push(`${width} ${fragment}: "${r.range}" reads high to low`);
    }
  }
  return faults;
}

// Every view in every language: Latin digits only.
async function digitsWalk(page) {
  const faults = [];
  for (const lang of C.LANGS) {
    await page.evaluate((c) => applyLocale(c), lang);
    for (const [screen, fragment] of [...VIEW_SCREENS, ["setup-done", "step=device"]]) {
      await showScreen(page, fragment);
      const found = await page.evaluate(C.foreignDigits);
      if (found.length) faults.push(`${lang} ${screen}: ${found.join(" ")}`);
    }
  }
  return faults;
}

// In a 380×560 window: the welcome step and, after "I understand" pressed at the bottom of
// the page, the sign-in step open at their top; primary setup buttons span their rows.
async function smallSetupWalk(page) {
  const faults = [];
  const atTop = async (what) => {
    const at = await page.evaluate(C.setupAtTop);
    if (at.scrollY !== 0 || !at.stepperInView) faults.push(`${what}: scrolled to ${at.scrollY}, stepper ${at.stepperInView ? "in view" : "out of view"}`);
  };
  await page.setViewportSize({ width: 380, height: 560 });
  for (const lang of ["en", "ar"]) {
    await page.evaluate((c) => applyLocale(c), lang);
    await showScreen(page, "step=welcome");
    await atTop(`${lang} welcome`);
    await page.evaluate(() => {
      const list = document.getElementById("disclosure");
      list.scrollTop = list.scrollHeight;
    });
    await page.waitForFunction(() => !document.getElementById("agree").disabled);
    await page.click("#agree");
    await page.waitForFunction(() => onboardStep === "signin");
    await atTop(`${lang} sign-in after "I understand"`);
    for (const [screen, fragment] of SETUP_SCREENS) {
      await showScreen(page, fragment);
      for (const f of await page.evaluate(C.stretchedPrimaries)) faults.push(`${lang} ${screen}: ${f}`);
    }
  }
  return faults;
}

// At 760 and 420 px: a control reached with Tab or Shift+Tab from half under the top bar,
// and one reached as the bar grows with the key, ends clear of the bar.
async function underBarWalk(page) {
  const faults = [];
  for (const width of [760, 420]) {
    await page.setViewportSize({ width, height: 520 });
    for (const [fragment, selector] of C.UNDER_BAR) {
      for (const key of ["Tab", "Shift+Tab"]) {
        await showScreen(page, fragment);
        // Focus on the neighbour that the key leaves, then the control scrolled under the bar.
        await page.focus(selector);
        await page.keyboard.press(key === "Tab" ? "Shift+Tab" : "Tab");
        await page.evaluate(C.scrollToUnderBar, selector);
        await page.keyboard.press(key);
        const f = await page.evaluate(C.underBar, selector);
        if (f) faults.push(`${width} ${fragment} ${selector} ${key}: ${f}`);
      }
      await showScreen(page, fragment);
      await page.focus(selector);
      await page.keyboard.press("Shift+Tab");
      await page.evaluate(C.growBarWithNextKey, selector);
      await page.keyboard.press("Tab");
      const f = await page.evaluate(C.underBar, selector);
      if (f) faults.push(`${width} ${fragment} ${selector} as the bar grew: ${f}`);
      await page.evaluate(() => document.querySelector(".sidebar").classList.remove("test-taller"));
    }
  }
  return faults;
}

// The mode group with the arrow keys, English and Arabic: each key checks and saves the
// next choice, which keeps the focus and shows the ring.
async function radioArrowsWalk(page) {
  const faults = [];
  for (const lang of ["en", "ar"]) {
    await page.evaluate((c) => applyLocale(c), lang);
    await showScreen(page, "view=settings");
    await page.focus("#idle");
    await page.keyboard.press("Shift+Tab"); // onto the checked choice of the group
    const first = await page.evaluate(() => document.activeElement.value);
    if (first !== "idle_only") faults.push(`${lang}: Shift+Tab reached ${first}`);
    for (const [key, want] of [["ArrowDown", "scheduled"], ["ArrowDown", "always_on"], ["ArrowUp", "scheduled"], ["ArrowUp", "idle_only"]]) {
      await page.keyboard.press(key);
      await page.waitForFunction((w) => snap.settings.mode === w, want);
      const at = await page.evaluate(() => ({ value: document.activeElement.value, checked: document.activeElement.checked }));
      if (at.value !== want || !at.checked) faults.push(`${lang} ${key}: focus on ${JSON.stringify(at)}, not the checked ${want}`);
      else if (!(await page.evaluate(C.focusRing))) faults.push(`${lang} ${key}: no focus ring on ${want}`);
    }
  }
  return faults;
}

// The screens whose controls differ, the hero's buttons of each kind included.
const RING_SCREENS = Object.freeze([
  ...SETUP_SCREENS,
  ...VIEW_SCREENS,
  ["view-home-paused", "view=home&state=paused"],
  ["view-home-offline", "view=home&state=offline"],
  ["view-home-signed-out", "view=home&state=signedout"],
  ["view-home-update", "view=home&state=update"],
]);

// Every control of every screen, reached with Tab in both themes, shows the keyboard ring
// with a contrast of at least 3:1 against what lies behind it (motion off). The walk goes
// from the start of the document until the focus leaves the page or comes back round.
async function ringWalk(page, screens) {
  const faults = [];
  let seen = 0;
  for (const theme of ["light", "dark"]) {
    await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
    for (const [screen, fragment] of screens || RING_SCREENS) {
      await showScreen(page, fragment);
      await page.evaluate(() => {
        document.activeElement.blur();
        window.scrollTo(0, 0);
      });
      const visited = new Set();
      for (let i = 0; i < 200; i++) {
        await page.keyboard.press("Tab");
        const at = await page.evaluate(() => {
          const el = document.activeElement;
          if (!el || el === document.body) return null;
          if (!el.__ringKey) el.__ringKey = window.__ringKeys = (window.__ringKeys || 0) + 1;
          return el.__ringKey;
        });
        if (at === null || visited.has(at)) break;
        visited.add(at);
        const r = await page.evaluate(C.ringSeen);
        seen += 1;
        if (!r.ring) faults.push(`${theme} ${screen} ${r.on}: no ring`);
        else if (!(r.contrast >= 3)) faults.push(`${theme} ${screen} ${r.on}: ring ${r.colour} at ${r.contrast}:1`);
      }
      if (visited.size < 2) faults.push(`${theme} ${screen}: Tab reached ${visited.size} control(s)`);
    }
  }
  return { faults, seen };
}

module.exports = { SCREENS, axeWalk, reflowWalk, rightToLeftWalk, digitsWalk, smallSetupWalk, underBarWalk, radioArrowsWalk, ringWalk, RING_SCREENS };
