"use strict";
// Keyboard focus across redraws: a control without an id keeps the focus when a poll
// redraws its view and when its own action redraws it; a field keeps its caret; a control
// that is gone leaves the focus in main, never on the page's body.
const test = require("node:test");
const assert = require("node:assert/strict");
const { sharedBrowser, ticks, showScreen } = require("./support/harness.js");
const { WITHOUT_ID, REDRAWING } = require("./support/checks.js");
const { underBarWalk, radioArrowsWalk } = require("./support/walks.js");

const env = sharedBrowser(test);

// Marks the focused element, so that the test can tell a redrawn control from the old one.
const markFocused = (page) => page.evaluate(() => { document.activeElement.__old = true; });
const focusState = (page, selector) =>
  page.evaluate((s) => {
    const el = document.activeElement;
    return { on: Boolean(el && el.matches(s)), redrawn: Boolean(el && !el.__old), tag: el ? el.tagName : null };
  }, selector);

test("a poll's redraw keeps the focus on a control without an id", async () => {
  const p = await env.open({ fragment: "step=welcome", clock: true });
  try {
    const { page } = p;
    for (const [fragment, selector] of WITHOUT_ID) {
      await showScreen(page, fragment);
      await page.focus(selector);
      await markFocused(page);
      // The next poll finds the view changed and paints it anew.
      await page.evaluate(() => { lastHtml = ""; });
      await ticks(page, 1);
      assert.deepEqual(await focusState(page, selector), { on: true, redrawn: true, tag: await page.$eval(selector, (el) => el.tagName) }, `${fragment} ${selector}`);
    }
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

test("a button that redraws its own view keeps the focus after Enter", async () => {
  const p = await env.open({ fragment: "step=welcome", clock: true });
  try {
    const { page } = p;
    for (const [fragment, selector] of REDRAWING) {
      await showScreen(page, fragment);
      await page.focus(selector);
      await markFocused(page);
      await page.keyboard.press("Enter");
      await page.clock.runFor(40);
      await page.waitForFunction(() => inflight.size === 0);
      const state = await focusState(page, selector);
      assert.deepEqual(state, { on: true, redrawn: true, tag: "BUTTON" }, `${fragment} ${selector}`);
    }
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

test("a forced redraw keeps a field's caret and selection; a control that is gone leaves the focus in main", async () => {
  const p = await env.open({ fragment: "step=welcome", clock: true });
  try {
    const { page } = p;
    await showScreen(page, "view=settings");
    await page.focus("#recover-start");
    await page.keyboard.press("Enter");
    assert.equal(await page.evaluate(() => document.activeElement.id), "recover-code");
    await page.keyboard.type("ABCDEF");
    await page.evaluate(() => document.activeElement.setSelectionRange(2, 4, "backward"));
    await markFocused(page);
    await page.evaluate(() => render({ force: true }));
    assert.deepEqual(
      await page.evaluate(() => {
        const el = document.activeElement;
        return [el.id, el.value, el.selectionStart, el.selectionEnd, el.selectionDirection, !el.__old];
      }),
      ["recover-code", "ABCDEF", 2, 4, "backward", true],
    );

    // The pending sign-in completes (the preview's does after 5 s): the screen changes
    // and its button is gone; the focus stays in the content.
    await showScreen(page, "step=signin");
    await page.focus('button[data-link="signin"]');
    await ticks(page, 4);
    assert.equal(await page.$('button[data-link="signin"]'), null, "the sign-in completed");
    assert.equal(await page.evaluate(() => document.activeElement.id), "main");
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

test("at 760 px and below a control focused with Tab or Shift+Tab, or as the bar grows, is never under the sticky top bar", async () => {
  const p = await env.open({ fragment: "step=welcome", clock: true, context: { viewport: { width: 760, height: 520 } } });
  try {
    // Real time with the poll stopped: the check waits for the scrolling to settle, frame
    // by frame, and nothing redraws the view meanwhile.
    await p.page.evaluate(() => clearInterval(pollTimer));
    await p.page.clock.resume();
    assert.deepEqual(await underBarWalk(p.page), []);
  } finally {
    await p.close();
  }
});

test("the arrow keys in the mode group change the choice, save it, and the focus ring stays", async () => {
  const p = await env.open({ fragment: "view=settings", clock: true });
  try {
    await p.page.evaluate(() => clearInterval(pollTimer));
    await p.page.clock.resume();
    assert.deepEqual(await radioArrowsWalk(p.page), []);
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

test("keyboard focus keeps every rounded control's shape (a switch stays a pill)", async () => {
  const p = await env.open({ fragment: "step=welcome", clock: true });
  try {
    const { page } = p;
    const faults = [];
    for (const fragment of ["view=home", "view=earnings", "view=device", "view=settings", "step=welcome", "step=signin&signin=idle", "step=consent", "step=device"]) {
      await showScreen(page, fragment);
      faults.push(
        ...(await page.evaluate((f) => {
          const out = [];
          const controls = document.querySelectorAll("#main :is(a[href], button, input, select, textarea, summary), .sidebar button");
          for (const el of controls) {
            if (el.getClientRects().length === 0) continue;
            document.activeElement.blur();
            const before = getComputedStyle(el).borderRadius;
            if (before === "0px") continue;
            el.focus({ preventScroll: true });
            if (!el.matches(":focus-visible")) continue;
            const after = getComputedStyle(el).borderRadius;
            if (after !== before) out.push(`${f} ${el.outerHTML.slice(0, 80)}: ${before} -> ${after}`);
          }
          return out;
        }, fragment)),
      );
    }
    assert.deepEqual(faults, []);
  } finally {
    await p.close();
  }
});

test("the top bar's height reaches the root's scroll padding only: no other element inherits it", async () => {
  const p = await env.open({ fragment: "view=home", context: { viewport: { width: 420, height: 600 } } });
  try {
    const { page } = p;
    await page.waitForFunction(() => document.documentElement.style.getPropertyValue("--bar-h") !== "");
    const got = await page.evaluate(() => ({
      bar: Math.ceil(document.querySelector(".sidebar").getBoundingClientRect().height),
      written: document.documentElement.style.getPropertyValue("--bar-h"),
      padding: getComputedStyle(document.documentElement).scrollPaddingTop,
      inBody: getComputedStyle(document.body).getPropertyValue("--bar-h").trim(),
      inMain: getComputedStyle(document.getElementById("main")).getPropertyValue("--bar-h").trim(),
    }));
    assert.equal(got.written, `${got.bar}px`);
    assert.equal(got.padding, `${got.bar + 8}px`);
    // Not inherited: a new height restyles the root alone, not every element of the page.
    assert.equal(got.inBody, "120px");
    assert.equal(got.inMain, "120px");
  } finally {
    await p.close();
  }
});
