"use strict";
// The status orb's motion, which the page steps itself: each status's rings or breath follow
// their curve for a few rounds and then rest; the page redraws the orb a few times a second,
// not at the display's rate, and no engine animation ticks meanwhile; a redraw of the same
// status carries the motion on, a new status and the window shown again start it anew; with
// reduced motion the orb never moves. All on the fake clock, so the test moves time.
const test = require("node:test");
const assert = require("node:assert/strict");
const { sharedBrowser } = require("./support/harness.js");

const env = sharedBrowser(test);

// What the orb shows now: each ring's opacity and scale, the orb's own scale, and the
// engine's animations on it (there should be none: they would tick at the display's rate).
const ORB_LOOK = `(() => {
  const orb = document.querySelector("#main .orb");
  const scale = (el) => { const m = getComputedStyle(el).transform; return m === "none" ? 1 : new DOMMatrix(m).a; };
  return {
    rings: Array.from(orb.querySelectorAll(".ring"), (r) => ({ opacity: Number(getComputedStyle(r).opacity), scale: scale(r) })),
    orb: scale(orb),
    animations: [orb, ...orb.querySelectorAll("*")].flatMap((el) => el.getAnimations()).length,
    since: performance.now() - orbSince.at,
    pending: orbTimer !== null,
  };
})()`;

// Counts the page's writes to the orb's style from now on (each is one redraw).
const COUNT_STEPS = `window.__steps = 0;
  new MutationObserver((list) => { window.__steps += list.length ? 1 : 0; })
    .observe(document.getElementById("main"), { subtree: true, attributes: true, attributeFilter: ["style"] });`;

// The keyframes: a ring from opacity .7 and scale 1 to 0 and 1.7 along the style sheet's
// ease; the breath from scale 1 to 1.06 and back, ease-in-out each way.
const bezier = (x1, y1, x2, y2) => (x) => {
  const at = (a, b, s) => 3 * a * s * (1 - s) ** 2 + 3 * b * s * s * (1 - s) + s ** 3;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 50; i++) {
    const mid = (lo + hi) / 2;
    if (at(x1, x2, mid) < x) lo = mid;
    else hi = mid;
  }
  return at(y1, y2, lo);
};
const ease = bezier(0.2, 0.7, 0.2, 1);
const inOut = bezier(0.42, 0, 0.58, 1);
const ripple = (period, delay) => (t) => {
  const local = t - delay;
  if (local < 0 || local >= 3 * period) return { opacity: 0, scale: null };
  const e = ease((local % period) / period);
  return { opacity: 0.7 * (1 - e), scale: 1 + 0.7 * e };
};
const breath = (t) => {
  if (t >= 3 * 3600) return 1;
  const p = (t % 3600) / 3600;
  return 1 + 0.06 * (p < 0.5 ? inOut(2 * p) : inOut(2 - 2 * p));
};

const CASES = [
  { fragment: "state=earning", key: "earning", rings: [ripple(2600, 0), ripple(2600, 1300)], end: 3 * 2600 + 1300, rate: 8 },
  { fragment: "state=idle&bench=running", key: "benchmark", rings: [ripple(3200, 0), ripple(3200, 0)], end: 3 * 3200, rate: 5 },
  { fragment: "state=idle", key: "idle", breath, end: 3 * 3600, rate: 5 },
];

test("each moving orb follows its status's curve for three rounds, a few redraws a second, then rests", async () => {
  const p = await env.open({ fragment: "view=home", clock: true });
  try {
    const { page } = p;
    for (const c of CASES) {
      await p.reload({ fragment: `view=home&${c.fragment}` });
      await page.waitForSelector(`#main .orb.orb-${c.key}`);
      await page.evaluate(COUNT_STEPS);
      const faults = [];
      // Every 70 ms (not a multiple of any step) through the motion and past its end: what
      // shows is the curve at most one step behind (a ring's progress moves in twelfths, the
      // breath in eighths), as it was at some moment of the last 40 ms (the page redraws the
      // orb at most that often).
      for (let n = 0; ; n++) {
        const look = await page.evaluate(ORB_LOOK);
        const t = look.since;
        if (look.animations !== 0) faults.push(`${Math.round(t)} ms: ${look.animations} engine animations`);
        const lately = Array.from({ length: 9 }, (_, k) => t - 5 * k);
        for (const [i, curve] of (c.rings || []).entries()) {
          const got = look.rings[i];
          const near = lately.some((u) => {
            const want = curve(u);
            const scaleNear = want.scale === null || Math.abs(got.scale - want.scale) <= 0.7 / 12 + 0.01;
            return scaleNear && Math.abs(got.opacity - want.opacity) <= 0.7 / 12 + 0.01;
          });
          if (!near) faults.push(`${Math.round(t)} ms ring ${i}: ${JSON.stringify(got)}, curve ${JSON.stringify(curve(t))}`);
        }
        if (c.breath && !lately.some((u) => Math.abs(look.orb - c.breath(u)) <= 0.06 / 8 + 0.002)) {
          faults.push(`${Math.round(t)} ms: orb scale ${look.orb}, curve ${c.breath(t).toFixed(4)}`);
        }
        if (t > c.end + 500) {
          assert.equal(look.pending, false, `${c.key}: no step is waiting once the orb rests`);
          assert.equal(look.orb, 1, c.key);
          for (const r of look.rings) assert.equal(r.opacity, 0, c.key);
          break;
        }
        await page.clock.runFor(70);
      }
      assert.deepEqual(faults, [], c.key);
      const steps = await page.evaluate("window.__steps");
      assert.ok(steps > 10, `${c.key}: the orb moved (${steps} redraws)`);
      assert.ok(steps <= (c.rate * c.end) / 1000, `${c.key}: ${steps} redraws in ${c.end} ms, at most ${c.rate} a second`);
    }
    for (const fragment of ["state=paused", "state=offline", "state=signedout"]) {
      await p.reload({ fragment: `view=home&${fragment}` });
      await page.waitForSelector("#main .orb:not(.orb-loading)");
      const look = await page.evaluate(ORB_LOOK);
      assert.deepEqual([look.pending, look.animations, look.orb, ...look.rings.map((r) => r.opacity)], [false, 0, 1, 0, 0], fragment);
    }
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

test("a redraw of the same status carries the motion on; a new status starts it anew", async () => {
  const p = await env.open({ fragment: "view=home&state=earning", clock: true });
  try {
    const { page } = p;
    await page.waitForSelector("#main .orb.orb-earning");
    const first = await page.$("#main .orb");
    await page.clock.runFor(400);
    const before = await page.evaluate(ORB_LOOK);
    await page.evaluate(() => render({ force: true }));
    assert.equal(await first.evaluate((el) => el.isConnected), false, "the orb was made anew");
    const carried = await page.evaluate(ORB_LOOK);
    assert.ok(carried.since >= before.since, `the motion goes on (${carried.since} ms after ${before.since} ms)`);
    // Posed at once where the motion has come to, not at the ripple's start.
    assert.ok(carried.rings[0].scale >= before.rings[0].scale && carried.rings[0].opacity <= before.rings[0].opacity,
      `the new orb goes on from where the old one was (${JSON.stringify(carried.rings)} after ${JSON.stringify(before.rings)})`);
    assert.ok(carried.rings[0].scale > 1.2, `the new orb is not back at its start (${carried.rings[0].scale})`);

    // Another status: the job ends and the preview's benchmark runs.
    await page.evaluate(() => {
      snap = { ...snap, status: { ...snap.status, job: null, benchmark: { state: "running", segments: 2 } } };
      render();
    });
    await page.waitForSelector("#main .orb.orb-benchmark");
    const fresh = await page.evaluate(ORB_LOOK);
    assert.ok(fresh.since < before.since, `the new status moves from its start (${fresh.since} ms, the old one at ${before.since} ms)`);
    assert.deepEqual(fresh.rings.map((r) => r.opacity), [0.7, 0.7], "both rings start together");
  } finally {
    await p.close();
  }
});

test("the window shown again moves the orb anew; hidden, it does not step", async () => {
  const p = await env.open({ fragment: "view=home&state=idle", clock: true });
  try {
    const { page } = p;
    await page.waitForSelector("#main .orb.orb-idle");
    await page.clock.runFor(4000);
    const before = await page.evaluate(ORB_LOOK);
    await page.evaluate(() => {
      Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
      document.dispatchEvent(new Event("visibilitychange"));
    });
    const hidden = await page.evaluate(ORB_LOOK);
    assert.deepEqual([hidden.pending, hidden.orb], [false, 1], "a hidden window leaves the orb at rest");
    await page.evaluate(() => {
      delete document.visibilityState;
      document.dispatchEvent(new Event("visibilitychange"));
    });
    const after = await page.evaluate(ORB_LOOK);
    assert.ok(after.since < before.since, `shown again: ${after.since} ms, before: ${before.since} ms`);
    assert.equal(after.pending, true, "it moves again");
  } finally {
    await p.close();
  }
});

test("with reduced motion the orb never moves", async () => {
  const p = await env.open({ fragment: "view=home&state=earning", clock: true, context: { reducedMotion: "reduce" } });
  try {
    const { page } = p;
    for (const fragment of ["state=earning", "state=idle&bench=running", "state=idle"]) {
      await p.reload({ fragment: `view=home&${fragment}` });
      await page.waitForSelector("#main .orb:not(.orb-loading)");
      await page.evaluate(COUNT_STEPS);
      await page.clock.runFor(2000);
      const look = await page.evaluate(ORB_LOOK);
      assert.deepEqual([look.pending, look.orb, ...look.rings.map((r) => r.opacity)], [false, 1, 0, 0], fragment);
      assert.equal(await page.evaluate("window.__steps"), 0, fragment);
    }
  } finally {
    await p.close();
  }
});
