"use strict";
// The status orb's motion: it runs a few rounds from the moment its status began and then
// rests; a redraw of the same status carries the motion on instead of starting it over; a
// new status, and the window shown again, start it anew.
const test = require("node:test");
const assert = require("node:assert/strict");
const { sharedBrowser } = require("./support/harness.js");

const env = sharedBrowser(test);

// The orb's animations (its own and its rings'), each with how far it has come since it
// began (in ms: its time less its delay, which a new orb takes from the status's start).
const ORB_MOTION = `Array.from(document.querySelectorAll("#main .orb, #main .orb .ring"))
  .flatMap((el) => el.getAnimations())
  .map((a) => ({ name: a.animationName, iterations: a.effect.getComputedTiming().iterations,
                 local: a.effect.getComputedTiming().localTime - a.effect.getTiming().delay }))`;

// Waits in the page until `ms` have passed since the first call for `mark`.
const waitPast = (page, mark, ms) =>
  page.waitForFunction(([m, t]) => {
    window.__marks = window.__marks || {};
    if (window.__marks[m] === undefined) window.__marks[m] = performance.now();
    return performance.now() - window.__marks[m] >= t;
  }, [mark, ms]);

test("every moving orb runs a few rounds, then rests", async () => {
  const cases = [
    ["state=earning", "ripple", 2],
    ["state=idle&bench=running", "ripple", 2],
    ["state=idle", "breathe", 1],
  ];
  const p = await env.open({ fragment: "view=home" });
  try {
    for (const [fragment, name, count] of cases) {
      await p.reload({ fragment: `view=home&${fragment}` });
      await p.page.waitForSelector("#main .orb:not(.orb-loading)");
      const motion = await p.page.evaluate(ORB_MOTION);
      assert.equal(motion.length, count, fragment);
      for (const m of motion) {
        assert.equal(m.name, name, fragment);
        assert.equal(m.iterations, 3, fragment);
      }
    }
    for (const fragment of ["state=paused", "state=offline", "state=signedout"]) {
      await p.reload({ fragment: `view=home&${fragment}` });
      await p.page.waitForSelector("#main .orb:not(.orb-loading)");
      assert.deepEqual(await p.page.evaluate(ORB_MOTION), [], fragment);
    }
  } finally {
    await p.close();
  }
});

test("a redraw of the same status carries the motion on; a new status starts it anew", async () => {
  const p = await env.open({ fragment: "view=home&state=earning" });
  try {
    const { page } = p;
    await page.waitForSelector("#main .orb.orb-earning");
    const first = await page.$("#main .orb");
    await waitPast(page, "earning", 400);
    // A forced redraw makes a new orb of the same status.
    const before = (await page.evaluate(ORB_MOTION))[0].local;
    await page.evaluate(() => render({ force: true }));
    assert.equal(await first.evaluate((el) => el.isConnected), false, "the orb was made anew");
    const carried = (await page.evaluate(ORB_MOTION))[0].local;
    assert.ok(carried >= before, `the motion goes on (${carried} ms after ${before} ms)`);

    // Another status: the job ends and the preview's benchmark runs.
    await page.evaluate(() => {
      snap = { ...snap, status: { ...snap.status, job: null, benchmark: { state: "running", segments: 2 } } };
      render();
    });
    await page.waitForSelector("#main .orb.orb-benchmark");
    const fresh = (await page.evaluate(ORB_MOTION))[0].local;
    assert.ok(fresh < before, `the new status moves from its start (${fresh} ms, the old one at ${before} ms)`);
  } finally {
    await p.close();
  }
});

test("the window shown again moves the orb anew", async () => {
  const p = await env.open({ fragment: "view=home&state=idle" });
  try {
    const { page } = p;
    await page.waitForSelector("#main .orb.orb-idle");
    await waitPast(page, "idle", 400);
    const before = (await page.evaluate(ORB_MOTION))[0].local;
    await page.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
    const after = (await page.evaluate(ORB_MOTION))[0].local;
    assert.ok(after < before, `shown again: ${after} ms, before: ${before} ms`);
    assert.equal(await page.evaluate(ORB_MOTION).then((m) => m[0].iterations), 3);
  } finally {
    await p.close();
  }
});
