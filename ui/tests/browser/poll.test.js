"use strict";
// The status poll against an agent that is slow to answer: the poll does not pile up calls
// behind one that has not answered, and an answer that comes back after a newer one does not
// replace the newer snapshot.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { sharedBrowser, ticks, FIXTURES } = require("./support/harness.js");

const BRIDGE = fs.readFileSync(path.join(FIXTURES, "bridge.js"), "utf8");
const ONBOARDED = { "brenvo.onboarded": "true" };

// While __hold is set, each status call waits until the test settles it by its number:
// __settle(n, mark) answers the sample snapshot marked with mark, __fail(n, text) fails
// it. Both end a task after the answer, once the page has taken it (a message, which the
// fake clock does not hold back).
const HELD_STATUS = `
  window.__hold = false;
  window.__held = [];
  window.__bridgeMap = (command, args, next) => {
    if (command !== "core" || args.method !== "status" || !window.__hold) return next();
    return new Promise((resolve, reject) => window.__held.push({ resolve, reject, next }));
  };
  const later = () => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
  window.__settle = (n, mark) => {
    const h = window.__held[n];
    return h.next().then((s) => h.resolve(Object.assign(s, { test_mark: mark }))).then(later);
  };
  window.__fail = (n, text) => {
    window.__held[n].reject(text);
    return later();
  };
`;

const env = sharedBrowser(test);

const statusCalls = (page) =>
  page.evaluate(() => window.__bridgeCalls.filter((c) => c.command === "core" && c.method === "status").length);

test("a poll whose status call has not answered sends none; an answer older than the shown one is dropped", async () => {
  const p = await env.open({ storage: ONBOARDED, init: [BRIDGE, HELD_STATUS], clock: true });
  try {
    const { page } = p;
    const mark = () => page.evaluate(() => snap.test_mark);
    await page.evaluate(() => {
      window.__hold = true;
    });
    const before = await statusCalls(page);
    await ticks(page, 1);
    assert.equal(await statusCalls(page), before + 1, "the first tick asks");
    // An agent that does not answer (stopped): the ticks go on, and ask nothing more.
    await ticks(page, 6);
    assert.equal(await statusCalls(page), before + 1, "no call behind the one not answered");

    // Once it answered, the next tick asks again.
    await page.evaluate(() => window.__settle(0, "first"));
    assert.equal(await mark(), "first");
    await ticks(page, 1);
    assert.equal(await statusCalls(page), before + 2);

    // A call made meanwhile, as after an action, answers first; the poll's older call then
    // fails: the newer snapshot stays, and the failure is not shown.
    await page.evaluate(() => {
      refresh();
    });
    await page.evaluate(() => window.__settle(2, "newer"));
    assert.equal(await mark(), "newer");
    await page.evaluate(() => window.__fail(1, "late failure"));
    assert.equal(await mark(), "newer", "the late failure is dropped");
    assert.doesNotMatch(await page.textContent("#main"), /late failure/);

    // The same with a late snapshot: nothing is pending now, so the tick asks.
    await ticks(page, 1);
    assert.equal(await statusCalls(page), before + 4);
    await page.evaluate(() => {
      refresh();
    });
    await page.evaluate(() => window.__settle(4, "newest"));
    await page.evaluate(() => window.__settle(3, "stale"));
    assert.equal(await mark(), "newest", "the late snapshot is dropped");

    // And the poll goes on as before.
    await page.evaluate(() => {
      window.__hold = false;
    });
    await ticks(page, 2);
    assert.equal(await statusCalls(page), before + 7);
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});
