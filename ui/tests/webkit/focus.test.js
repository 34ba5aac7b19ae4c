"use strict";
// Keyboard focus in WebKitGTK: kept across a poll's redraw and a button's own redraw,
// clear of the sticky top bar of narrow windows, and visible after every key that moves
// it, the arrow keys of a radio group included.
const test = require("node:test");
const assert = require("node:assert/strict");
const { showScreen } = require("../browser/support/harness.js");
const { WITHOUT_ID, REDRAWING, focusRing } = require("../browser/support/checks.js");
const { underBarWalk, radioArrowsWalk } = require("../browser/support/walks.js");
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
  assert.deepEqual(await radioArrowsWalk(p.page), []);
  assert.deepEqual(await p.faults(), []);
});

test("WebKitGTK at 760 px and below: a control focused with Tab or Shift+Tab, or as the bar grows, is never under the sticky top bar", async () => {
  const p = await env.open({ width: 760, height: 520 });
  assert.deepEqual(await underBarWalk(p.page), []);
});
