"use strict";
// Keyboard focus in WebKitGTK: kept across a poll's redraw and a button's own redraw,
// clear of the sticky top bar of narrow windows, and visible after every key that moves
// it, the arrow keys of a radio group included.
const test = require("node:test");
const assert = require("node:assert/strict");
const { showScreen } = require("../browser/support/harness.js");
const { WITHOUT_ID, REDRAWING, focusRing, focusSeen, ringSeen, underToast, scrollStill } = require("../browser/support/checks.js");
const { underBarWalk, radioArrowsWalk, ringWalk } = require("../browser/support/walks.js");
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

// Counts the actions of the click dispatch that have ended, in a task after the last of
// their promise's steps: the sign that an action and what follows it are over.
const countSettled = (page) =>
  page.evaluate(() => {
    window.__settled = 0;
    const inner = clickAction;
    clickAction = (b) =>
      Promise.resolve(inner(b)).finally(() => {
        setTimeout(() => { window.__settled += 1; }, 0);
      });
  });

// Presses Enter on `selector` (reached with Tab) and waits for the action to end and the
// window to stop scrolling; then what the focus shows.
async function pressAndSee(page, selector) {
  await page.focus(selector);
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Tab");
  const before = await page.evaluate(() => window.__settled);
  await page.keyboard.press("Enter");
  await page.waitForFunction((n) => window.__settled > n && inflight.size === 0, before);
  await page.evaluate(scrollStill);
  return page.evaluate(focusSeen);
}

// screen, window size, button pressed, where the focus must land after it
const AFTER_ACTIONS = [
  ["step=signin&signin=idle", [1100, 800], "#signin-start", "signin"],
  ["step=signin&signin=idle&lang=ar", [380, 560], "#signin-start", "signin"],
  ["view=home&state=idle", [1100, 800], "#pause", "resume"],
  ["view=home&state=paused", [1100, 800], "#resume", "pause"],
  ["view=home&state=idle&lang=ar", [380, 560], "#pause", "resume"],
  ["view=device", [1100, 720], 'button[data-control="pause"]', "pause"],
  ["view=device", [1100, 720], 'button[data-control="resume"]', "resume"],
  ["view=device&lang=ar", [380, 560], 'button[data-control="resume"]', "resume"],
];

test("WebKitGTK: after an action the focus is on the control that comes next, with its ring, inside the window", async () => {
  const p = await env.open();
  const { page } = p;
  const faults = [];
  for (const [fragment, [width, height], selector, next] of AFTER_ACTIONS) {
    await page.setViewportSize({ width, height });
    const lang = new URLSearchParams(fragment).get("lang") || "en";
    await page.evaluate((c) => applyLocale(c), lang);
    await showScreen(page, fragment);
    await countSettled(page);
    const seen = await pressAndSee(page, selector);
    if (seen.on !== next || !seen.ring || !seen.inView) faults.push(`${fragment} ${width}×${height} ${selector}: ${JSON.stringify(seen)}, want ${next}`);
  }
  assert.deepEqual(faults, []);
  assert.deepEqual(await p.faults(), []);
});

// screen, the field reached with Tab from the control before it
const TABBED_FIELDS = [
  ["view=settings", "#cap"],
  ["view=settings", "#remove-confirm"],
  ["view=settings", "#recover-start"],
  ["view=device", "#power"],
];

test("WebKitGTK at 380×560 and 1100×560: a field reached with Tab is wholly in view, its ring included", async () => {
  const p = await env.open();
  const { page } = p;
  const faults = [];
  for (const width of [380, 1100]) {
    await page.setViewportSize({ width, height: 560 });
    for (const lang of ["en", "ar"]) {
      await page.evaluate((c) => applyLocale(c), lang);
      for (const [fragment, selector] of TABBED_FIELDS) {
        await showScreen(page, fragment);
        // The control before the field at the window's bottom edge, as a user scrolls to it.
        await page.evaluate((s) => {
          const all = [...document.querySelectorAll("#main button, #main input, #main select, #main summary, #main textarea")].filter((e) => !e.disabled && e.getClientRects().length > 0);
          const before = all[all.indexOf(document.querySelector(s)) - 1];
          before.focus({ preventScroll: true });
          window.scrollBy(0, before.getBoundingClientRect().bottom - window.innerHeight + 2);
        }, selector);
        await page.keyboard.press("Tab");
        await page.evaluate(scrollStill);
        const seen = await page.evaluate(focusSeen);
        if (!seen.inView || !seen.ring) faults.push(`${lang} ${width} ${fragment} ${selector}: ${JSON.stringify(seen)}`);
      }
    }
  }
  assert.deepEqual(faults, []);
});

// screen, the switch changed with the keyboard at the window's bottom edge
const SWITCHES = [
  ["view=device", "#batt"],
  ["view=device", "#fs"],
  ["view=settings", "#autostart"],
];

test("WebKitGTK: the notice after a change covers no control, the switch just changed included", async () => {
  const p = await env.open();
  const { page } = p;
  await p.still();
  const faults = [];
  for (const [width, height, lang] of [[1100, 720, "en"], [1100, 720, "ar"], [380, 560, "en"], [380, 560, "ar"]]) {
    await page.setViewportSize({ width, height });
    await page.evaluate((c) => applyLocale(c), lang);
    for (const [fragment, selector] of SWITCHES) {
      await showScreen(page, fragment);
      await page.evaluate((s) => {
        const el = document.querySelector(s);
        window.scrollBy(0, el.getBoundingClientRect().bottom - window.innerHeight + 12);
      }, selector);
      await page.focus(selector);
      await page.keyboard.press("Space");
      // The start-at-sign-in switch saves no settings: a save of the form beside it shows the notice.
      await page.evaluate(() => toast(I18N.t("toast.saved")));
      const covered = await page.evaluate(underToast);
      if (covered.length) faults.push(`${lang} ${width}×${height} ${fragment} ${selector}: covers ${covered.join(", ")}`);
    }
  }
  assert.deepEqual(faults, []);
  assert.deepEqual(await p.faults(), []);
});

test("WebKitGTK: every control reached with Tab shows its ring, at 3:1 or more against what lies behind it, in both themes", async () => {
  const p = await env.open();
  await p.still();
  const { faults, seen } = await ringWalk(p.page);
  assert.deepEqual(faults, []);
  assert.ok(seen > 100, `only ${seen} controls reached`);
  assert.deepEqual(await p.faults(), []);
});

// A control that the page focuses after an action takes its ring from the way the action
// came: a click, then keys.
const CLICK_THEN_KEYS = [
  // screen, clicked, focused after it, Enter there, focused after that
  ["view=home&state=idle", "#pause", "resume", "pause"],
  ["view=home&state=paused", "#resume", "pause", "resume"],
];

test("WebKitGTK: after a click the next control has no ring; Enter on it moves the focus on with its ring", async () => {
  const p = await env.open();
  const { page } = p;
  const faults = [];
  for (const theme of ["light", "dark"]) {
    await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
    for (const [fragment, clicked, next, last] of CLICK_THEN_KEYS) {
      await showScreen(page, fragment);
      await countSettled(page);
      let before = await page.evaluate(() => window.__settled);
      await page.mouse.click(clicked);
      await page.waitForFunction((n) => window.__settled > n && inflight.size === 0, before);
      const afterClick = await page.evaluate(ringSeen);
      if (afterClick.on !== next || afterClick.ring) faults.push(`${theme} ${fragment} click ${clicked}: ${JSON.stringify(afterClick)}, want ${next} without a ring`);
      before = await page.evaluate(() => window.__settled);
      await page.keyboard.press("Enter");
      await page.waitForFunction((n) => window.__settled > n && inflight.size === 0, before);
      const afterKey = await page.evaluate(ringSeen);
      if (afterKey.on !== last || !afterKey.ring || !(afterKey.contrast >= 3)) faults.push(`${theme} ${fragment} Enter on ${next}: ${JSON.stringify(afterKey)}, want ${last} with its ring`);
    }
  }
  assert.deepEqual(faults, []);
  assert.deepEqual(await p.faults(), []);
});

test("WebKitGTK: Enter on Install and restart starts one installation; while it runs the line says so and a second Enter starts nothing", async () => {
  const p = await env.open();
  const { page } = p;
  await showScreen(page, "view=settings");
  await page.evaluate(() => {
    window.__installs = [];
    const base = previewBackend;
    previewBackend = Object.defineProperty(Object.create(base), "invoke", {
      value: (command, args) => {
        if (command === "check_update") return Promise.resolve({ available: true, channel: "release", notes: null, version: "0.3.0" });
        if (command === "install_update") return new Promise((resolve, reject) => window.__installs.push(reject));
        return base.invoke(command, args);
      },
    });
  });
  await page.focus("#check-update");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("install-update") !== null);
  await page.focus("#install-update");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => window.__installs.length > 0);
  assert.match(await page.evaluate(() => document.getElementById("update-result").textContent), /^Downloading and installing version 0\.3\.0…/);
  assert.deepEqual(await page.evaluate(() => [document.getElementById("install-update").disabled, document.getElementById("check-update").disabled]), [true, true]);
  // Enter again, on the button and wherever the focus went, and a poll's redraw: nothing new.
  await page.evaluate(() => document.getElementById("install-update").focus());
  await page.keyboard.press("Enter");
  await page.keyboard.press("Space");
  await page.evaluate(async () => {
    lastHtml = "";
    await refresh();
  });
  assert.equal(await page.evaluate(() => window.__installs.length), 1);
  assert.match(await page.evaluate(() => document.getElementById("update-result").textContent), /^Downloading and installing/);
  // A failure gives the line back as it was, its button usable again.
  await page.evaluate(() => window.__installs[0]("An update is already being downloaded and installed"));
  await page.waitForFunction(() => document.getElementById("install-update") && !document.getElementById("install-update").disabled);
  assert.match(await page.evaluate(() => document.getElementById("update-result").textContent), /^Version 0\.3\.0 is available\./);
  assert.deepEqual(await p.faults(), []);
});
