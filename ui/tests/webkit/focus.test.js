"use strict";
// Keyboard focus in WebKitGTK: kept across a poll's redraw and a button's own redraw,
// clear of the sticky top bar of narrow windows, and visible after every key that moves
// it, the arrow keys of a radio group included.
const test = require("node:test");
const assert = require("node:assert/strict");
const { showScreen } = require("../browser/support/harness.js");
const { WITHOUT_ID, REDRAWING, UNDER_BAR, focusRing, underBar, scrollToUnderBar, growBarWithNextKey } = require("../browser/support/checks.js");
const { sharedWebKit } = require("./support/webkit.js");

const env = sharedWebKit(test);

const markFocused = (page) => page.evaluate(() => { document.activeElement.__old = true; });
const focusState = (page, selector) =>
  page.evaluate((s) => {
    const el = document.activeElement;
    return { on: Boolean(el && el.matches(s)), redrawn: Boolean(el && !el.__old) };
  }, selector);

test("WebKitGTK: a poll's redraw and a button's own redraw keep the focus, and its ring", async () => {
  const p = await env.open();
  const { page } = p;
  const faults = [];
  for (const [fragment, selector] of WITHOUT_ID) {
    await showScreen(page, fragment);
    await page.focus(selector);
    // Keyboard focus: from the control before it, with Tab.
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Tab");
    await markFocused(page);
    await page.evaluate(async () => {
      lastHtml = "";
      await refresh();
    });
    const state = await focusState(page, selector);
    if (!state.on || !state.redrawn) faults.push(`poll ${fragment} ${selector}: ${JSON.stringify(state)}`);
    else if (!(await page.evaluate(focusRing))) faults.push(`poll ${fragment} ${selector}: no focus ring`);
  }
  for (const [fragment, selector] of REDRAWING) {
    await showScreen(page, fragment);
    await page.focus(selector);
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Tab");
    await markFocused(page);
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => inflight.size === 0 && !document.activeElement.__old);
    const state = await focusState(page, selector);
    if (!state.on) faults.push(`Enter ${fragment} ${selector}: ${JSON.stringify(state)}`);
    else if (!(await page.evaluate(focusRing))) faults.push(`Enter ${fragment} ${selector}: no focus ring`);
  }
  assert.deepEqual(faults, []);
  assert.deepEqual(await p.faults(), []);
});

test("WebKitGTK: the arrow keys in the mode group change the choice, save it, and the focus ring stays", async () => {
  const p = await env.open({ fragment: "view=settings" });
  const { page } = p;
  const faults = [];
  for (const lang of ["en", "ar"]) {
    await page.evaluate((c) => applyLocale(c), lang);
    await showScreen(page, "view=settings");
    await page.focus("#idle");
    await page.keyboard.press("Shift+Tab"); // onto the checked choice of the group
    assert.equal(await page.evaluate(() => document.activeElement.value), "idle_only");
    for (const [key, want] of [["ArrowDown", "scheduled"], ["ArrowDown", "always_on"], ["ArrowUp", "scheduled"], ["ArrowUp", "idle_only"]]) {
      await page.keyboard.press(key);
      await page.waitForFunction((w) => snap.settings.mode === w, want);
      const at = await page.evaluate(() => ({ value: document.activeElement.value, checked: document.activeElement.checked }));
      if (at.value !== want || !at.checked) faults.push(`${lang} ${key}: focus on ${JSON.stringify(at)}, not the checked ${want}`);
      else if (!(await page.evaluate(focusRing))) faults.push(`${lang} ${key}: no focus ring on ${want}`);
    }
  }
  assert.deepEqual(faults, []);
  assert.deepEqual(await p.faults(), []);
});

test("WebKitGTK at 760 px and below: a control focused with Tab or Shift+Tab, or as the bar grows, is never under the sticky top bar", async () => {
  const p = await env.open({ width: 760, height: 520 });
  const { page } = p;
  const faults = [];
  for (const width of [760, 420]) {
    await page.setViewportSize({ width, height: 520 });
    for (const [fragment, selector] of UNDER_BAR) {
      for (const key of ["Tab", "Shift+Tab"]) {
        await showScreen(page, fragment);
        await page.focus(selector);
        await page.keyboard.press(key === "Tab" ? "Shift+Tab" : "Tab");
        await page.evaluate(scrollToUnderBar, selector);
        await page.keyboard.press(key);
        const f = await page.evaluate(underBar, selector);
        if (f) faults.push(`${width} ${fragment} ${selector} ${key}: ${f}`);
      }
      // The bar's height changes with the key that moves the focus.
      await showScreen(page, fragment);
      await page.focus(selector);
      await page.keyboard.press("Shift+Tab");
      await page.evaluate(growBarWithNextKey, selector);
      await page.keyboard.press("Tab");
      const f = await page.evaluate(underBar, selector);
      if (f) faults.push(`${width} ${fragment} ${selector} as the bar grew: ${f}`);
      await page.evaluate(() => document.querySelector(".sidebar").classList.remove("test-taller"));
    }
  }
  assert.deepEqual(faults, []);
});
