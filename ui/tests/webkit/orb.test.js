"use strict";
// The status orb's motion in WebKitGTK, which draws the program's window without
// compositing: the page's own steps move the rings and the breath there (the style sheet's
// calc() of the progress inside scale() and opacity), with no engine animation ticking, a
// few redraws a second, and the orb rests after its rounds.
const test = require("node:test");
const assert = require("node:assert/strict");
const { sharedWebKit } = require("./support/webkit.js");

const env = sharedWebKit(test);

const LOOK = () => {
  const orb = document.querySelector("#main .orb");
  const scale = (el) => { const m = getComputedStyle(el).transform; return m === "none" ? 1 : new DOMMatrix(m).a; };
  return {
    key: orb.className,
    rings: Array.from(orb.querySelectorAll(".ring"), (r) => ({ opacity: Number(getComputedStyle(r).opacity), scale: scale(r) })),
    orb: scale(orb),
    animations: [orb, ...orb.querySelectorAll("*")].flatMap((el) => el.getAnimations()).length,
    since: performance.now() - orbSince.at,
    pending: orbTimer !== null,
    steps: window.__steps,
  };
};

const COUNT_STEPS = () => {
  window.__steps = 0;
  new MutationObserver(() => { window.__steps += 1; })
    .observe(document.getElementById("main"), { subtree: true, attributes: true, attributeFilter: ["style"] });
};

test("WebKitGTK: the rings ripple and the orb breathes by the page's steps, a few a second, then rest", async () => {
  const cases = [
    { fragment: "state=earning", key: "earning", moved: (l) => l.rings[0].scale > 1.1 && l.rings[0].opacity < 0.6 && l.rings[0].opacity > 0, end: 9100, rate: 8 },
    { fragment: "state=idle", key: "idle", moved: (l) => l.orb > 1.02, end: 10800, rate: 4.5 },
  ];
  for (const c of cases) {
    const p = await env.open({ fragment: `view=home&${c.fragment}` });
    const { page } = p;
    await page.waitForFunction((k) => document.querySelector(`#main .orb.orb-${k}`) !== null, c.key);
    await page.evaluate(COUNT_STEPS);
    const seen = [];
    // Moving: read until the pose shows the motion under way.
    for (;;) {
      const look = await page.evaluate(LOOK);
      seen.push(look);
      if (c.moved(look) || !look.pending) break;
    }
    const moving = seen.at(-1);
    assert.ok(c.moved(moving), `${c.key}: the orb moved (${JSON.stringify(moving)})`);
    // At rest: no step waits, the rings are gone and the orb is at its size, after the rounds.
    await page.waitForFunction(() => orbTimer === null);
    const rest = await page.evaluate(LOOK);
    seen.push(rest);
    assert.ok(rest.since >= c.end, `${c.key}: at rest ${Math.round(rest.since)} ms after its start, the motion lasts ${c.end}`);
    assert.deepEqual([rest.orb, ...rest.rings.map((r) => r.opacity)], [1, 0, 0], c.key);
    assert.deepEqual(seen.filter((l) => l.animations !== 0), [], `${c.key}: no engine animation on the orb`);
    assert.ok(rest.steps > 10 && rest.steps <= (c.rate * c.end) / 1000, `${c.key}: ${rest.steps} redraws in ${c.end} ms`);
    assert.deepEqual(await p.faults(), []);
  }
});
