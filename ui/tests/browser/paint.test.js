"use strict";
// The single redraw path in a real browser: an unchanged poll writes nothing, a field with
// the focus is never overwritten by a poll, kept values and open disclosures survive a
// forced redraw, widths go through the style object, and the view switch's aliases.
const test = require("node:test");
const assert = require("node:assert/strict");
const { sharedBrowser, ticks } = require("./support/harness.js");

const ONBOARDED = { "brenvo.onboarded": "true" };

const env = sharedBrowser(test);

// The tests that paint markup of their own run on the fake clock, so that no poll tick
// redraws the view in between.
// Starts recording every change under `main`, but for the orb's motion: its steps pose the
// orb through its style on a timer of their own (orb.test.js), whatever the poll does.
const MOTION = `(r) => r.type === "attributes" && r.attributeName === "style" && r.target.closest(".orb") !== null`;
const OBSERVE = `window.__mutations = 0;
  new MutationObserver((list) => { window.__mutations += list.filter((r) => !(${MOTION})(r)).length; })
    .observe(document.getElementById("main"), { childList: true, subtree: true, attributes: true, characterData: true });`;

test("a poll that changes nothing writes nothing to main", async () => {
  const p = await env.open({ fragment: "view=home", clock: true });
  try {
    for (const v of ["home", "earnings", "device", "settings"]) {
      await p.reload({ fragment: `view=${v}` });
      await ticks(p.page, 1); // the loads started at start have arrived
      await p.page.evaluate(OBSERVE);
      const html = await p.page.evaluate("lastHtml");
      await ticks(p.page, 3);
      assert.equal(await p.page.evaluate("window.__mutations"), 0, v);
      assert.equal(await p.page.evaluate("lastHtml"), html, v);
    }
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

test("a poll while a field in main has the focus leaves the view alone", async () => {
  const p = await env.open({ fragment: "view=settings", clock: true });
  try {
    const { page } = p;
    // Typed without input events, so that the form does not save it.
    await page.$eval("#cap", (el) => {
      el.value = "12.5";
    });
    await page.focus("#cap");
    // The agent's settings change behind the page's back: the next status differs.
    await page.evaluate("demoInvoke('core', { method: 'settings.set', params: { idle_minutes: 30 } })");
    await page.evaluate(OBSERVE);
    await ticks(page, 2);
    assert.equal(await page.evaluate("window.__mutations"), 0);
    assert.equal(await page.inputValue("#cap"), "12.5");
    assert.equal(await page.inputValue("#idle"), "10");
    assert.equal(await page.evaluate("rec(snap.settings).idle_minutes"), 30, "the snapshot itself is new");

    // Focus on a slider or a check box guards the view as well.
    for (const sel of ["#idle", '#windows input[data-day="2"]']) {
      await page.focus(sel);
      await ticks(page, 1);
      assert.equal(await page.evaluate("window.__mutations"), 0, sel);
    }

    // Focus on a button does not: the next tick redraws from the new snapshot.
    await page.focus("#add-window");
    await ticks(page, 1);
    assert.equal(await page.inputValue("#idle"), "30");
    assert.equal(await page.inputValue("#cap"), "8");
    assert.equal(await page.evaluate("document.activeElement.id"), "add-window", "the focus is found again by id");
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

// The same over the whole document: the pilot banner, the frame's class, the tabs and the
// side status are written only when they change.
const OBSERVE_ALL = `window.__records = [];
  new MutationObserver((list) => {
    for (const r of list.filter((r) => !(${MOTION})(r))) window.__records.push(r.type + " " + (r.target.id || r.target.nodeName) + " " + (r.attributeName || ""));
  }).observe(document, { childList: true, subtree: true, attributes: true, characterData: true });`;

test("a poll that changes nothing changes nothing in the document, in the views and in setup", async () => {
  const p = await env.open({ fragment: "view=home", clock: true });
  try {
    for (const fragment of ["view=home", "view=earnings", "view=device", "view=settings", "view=home&pilot=1", "view=home&state=down", "step=welcome", "step=consent"]) {
      await p.reload({ storage: fragment.startsWith("step") ? {} : ONBOARDED, fragment });
      await ticks(p.page, 1); // the loads started at start have arrived
      await p.page.evaluate(OBSERVE_ALL);
      await ticks(p.page, 3);
      assert.deepEqual(await p.page.evaluate("window.__records"), [], fragment);
    }
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

const KEEP = `<input id="keep-me" data-keep value=""><input id="plain" value="">
  <details id="more"><summary>More</summary>inside</details><details><summary>anonymous</summary></details>`;

test("data-keep values and open details survive a forced redraw, not a view entrance", async () => {
  const p = await env.open({ fragment: "view=home", clock: true });
  try {
    const { page } = p;
    await page.evaluate((html) => paint(html, { force: true }), KEEP);
    await page.fill("#keep-me", "typed");
    await page.fill("#plain", "lost");
    await page.evaluate("document.querySelectorAll('#main details').forEach((d) => { d.open = true; })");
    await page.focus("#plain");
    await page.evaluate((html) => paint(html, { force: true }), KEEP);
    assert.equal(await page.inputValue("#keep-me"), "typed");
    assert.equal(await page.inputValue("#plain"), "");
    assert.equal(await page.evaluate("document.getElementById('more').open"), true);
    assert.equal(await page.evaluate("document.querySelectorAll('#main details')[1].open"), false, "no id: not kept");
    assert.equal(await page.evaluate("document.activeElement.id"), "plain");

    await page.evaluate((html) => paint(html, { force: true, enter: true }), KEEP);
    assert.equal(await page.inputValue("#keep-me"), "");
    assert.equal(await page.evaluate("document.getElementById('more').open"), false);
    assert.equal(await page.evaluate("document.getElementById('main').classList.contains('enter')"), true);

    // Unforced with the same markup: nothing happens at all.
    await page.fill("#keep-me", "x");
    await page.evaluate(OBSERVE);
    await page.evaluate((html) => paint(html, {}), KEEP);
    assert.equal(await page.evaluate("window.__mutations"), 0);
  } finally {
    await p.close();
  }
});

test("the earnings breakdown stays open across a forced redraw", async () => {
  const p = await env.open({ fragment: "view=earnings", clock: true });
  try {
    const { page } = p;
    await page.waitForSelector("#earn-breakdown");
    await page.click("#earn-breakdown summary");
    await page.evaluate("render({ force: true })");
    assert.equal(await page.evaluate("document.getElementById('earn-breakdown').open"), true);
    await page.evaluate("setView('earnings')");
    assert.equal(await page.evaluate("document.getElementById('earn-breakdown').open"), false, "entering the view starts afresh");
  } finally {
    await p.close();
  }
});

test("data-w: held within 0 to 100, set through the style object", async () => {
  const p = await env.open({ fragment: "view=home", clock: true });
  try {
    const { page } = p;
    const cases = [
      ["150", "100%"],
      ["-5", "0%"],
      ["abc", "0%"],
      ["", "0%"],
      ["33.33", "33.33%"],
      ["50", "50%"],
    ];
    const html = cases.map(([w], i) => `<div class="bar" id="w${i}" data-w="${w}"></div>`).join("");
    await page.evaluate((h) => paint(h, { force: true }), html);
    for (const [i, [w, width]] of cases.entries()) {
      assert.equal(await page.evaluate(`document.getElementById("w${i}").style.width`), width, w);
    }
    // The earnings bar of the sample: its segments get their widths the same way.
    await page.evaluate("setView('earnings')");
    await page.waitForSelector(".stackbar .seg");
    const widths = await page.$$eval(".stackbar .seg", (els) => els.map((e) => [e.getAttribute("data-w"), e.style.width]));
    assert.ok(widths.length >= 3);
    for (const [w, width] of widths) assert.equal(width, `${w}%`);
    assert.deepEqual(await p.faults(), [], "no style attribute refused by the policy");
  } finally {
    await p.close();
  }
});

test("setView: the four views, the two aliases and Home for anything else", async () => {
  const p = await env.open({ storage: ONBOARDED, clock: true });
  try {
    const { page } = p;
    const cases = [
      ["earnings", "earnings"],
      ["controls", "settings"],
      ["status", "home"],
      ["device", "device"],
      ["nonsense", "home"],
      ["settings", "settings"],
      ["toString", "home"],
      ["", "home"],
    ];
    for (const [name, shown] of cases) {
      await page.evaluate((n) => setView(n), name);
      assert.equal(await page.evaluate("view"), shown, name);
      const current = await page.$$eval("#tabs button", (bs) => bs.map((b) => `${b.dataset.view}=${b.getAttribute("aria-current")}`));
      assert.deepEqual(current, ["home", "earnings", "device", "settings"].map((v) => `${v}=${v === shown ? "page" : "false"}`), name);
      assert.equal(await page.evaluate("document.activeElement.id"), "main", name);
    }
    // A click on a tab goes the same way.
    await page.click('#tabs button[data-view="device"]');
    assert.equal(await page.evaluate("view"), "device");
    for (const [fragment, shown] of [["view=controls", "settings"], ["view=status", "home"], ["view=nope", "home"]]) {
      await p.reload({ fragment });
      assert.equal(await p.page.evaluate("view"), shown, fragment);
    }
  } finally {
    await p.close();
  }
});
