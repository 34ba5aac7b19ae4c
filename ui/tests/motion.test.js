"use strict";
// The orb's motion without a document: the poses follow the style sheet's keyframes and
// timing functions, and the steps come only when a part has moved one step on, never closer
// together than the least gap, and end with the last round.
const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage } = require("./support/page-vm.js");

const page = loadPage({ files: ["10-helpers.js", "25-motion.js"] });
const close = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-6, `${what}: ${a}, not ${b}`);

test("cubicBezier: the linear curve, ease-in-out's symmetry and the style sheet's ease", () => {
  const linear = page.cubicBezier(0, 0, 1, 1);
  for (const x of [0, 0.1, 0.37, 0.5, 0.99, 1]) close(linear(x), x, `linear(${x})`);
  const inOut = page.cubicBezier(0.42, 0, 0.58, 1);
  close(inOut(0.5), 0.5, "ease-in-out at the middle");
  for (const x of [0.1, 0.3, 0.45]) close(inOut(x) + inOut(1 - x), 1, `ease-in-out at ${x}`);
  // The ease rises steeply at first (3.5 times the straight line) and ends flat.
  const ease = page.cubicBezier(0.2, 0.7, 0.2, 1);
  assert.ok(ease(0.01) > 0.03 && ease(0.01) < 0.04, `ease(0.01) = ${ease(0.01)}`);
  assert.ok(ease(0.9) > 0.99);
  assert.equal(ease(-1), 0);
  assert.equal(ease(2), 1);
});

test("orbPose: each status's parts, rounds and delays", () => {
  const values = (key, t) => page.orbPose(key, t).map((p) => `${p.part}${p.index ?? ""}=${p.value === null ? "rest" : p.value.toFixed(3)}`).join(" ");
  const rows = [
    ["earning", 0, "ring0=0.000 ring1=rest"],
    ["earning", 1300, "ring0=0.930 ring1=0.000"],
    ["earning", 2600, "ring0=0.000 ring1=0.930"],
    ["earning", 7799, "ring0=1.000 ring1=0.929"],
    ["earning", 7800, "ring0=rest ring1=0.930"],
    ["earning", 9100, "ring0=rest ring1=rest"],
    ["benchmark", 1600, "ring0=0.930 ring1=0.930"],
    ["benchmark", 9600, "ring0=rest ring1=rest"],
    ["idle", 0, "orb=0.000"],
    ["idle", 1800, "orb=1.000"],
    ["idle", 900, "orb=0.500"],
    ["idle", 4500, "orb=0.500"],
    ["loading", 1800, "orb=1.000"],
    ["idle", 10800, "orb=rest"],
  ];
  for (const [key, t, want] of rows) assert.equal(values(key, t), want, `${key} at ${t} ms`);
  for (const key of ["paused", "offline", "down", "signed_out", "setup", "attention", "waiting", "", "__proto__", "constructor", "toString"]) {
    assert.equal(page.orbPose(key, 500).length, 0, key);
    assert.equal(page.nextOrbStep(key, 500), null, key);
  }
});

// The moments where a part starts, begins a round or ends: there it jumps on purpose.
function boundaries(key) {
  const out = [];
  for (const m of page.ORB_MOTIONS[key]) for (let r = 0; r <= page.ORB_ROUNDS; r++) out.push(m.delay + r * m.period);
  return out;
}

test("nextOrbStep: one step of motion at a time, a least gap, an end; a few redraws a second", () => {
  const cases = [
    ["earning", 9100, 8],
    ["benchmark", 9600, 4.5],
    ["idle", 10800, 4.5],
    ["loading", 10800, 4.5],
  ];
  for (const [key, end, rate] of cases) {
    const steps = [0];
    for (;;) {
      const wait = page.nextOrbStep(key, steps.at(-1));
      if (wait === null) break;
      assert.ok(wait >= page.MIN_STEP_MS, `${key}: ${wait} ms after ${steps.at(-1)}`);
      steps.push(steps.at(-1) + wait);
      assert.ok(steps.length < 1000, `${key}: the steps end`);
    }
    const last = steps.at(-1);
    assert.ok(last >= end && last < end + page.MIN_STEP_MS, `${key}: the last step at ${last} ms, the motion ends at ${end}`);
    assert.ok(page.orbPose(key, last).every((p) => p.value === null), `${key}: at rest after the last step`);
    assert.ok(steps.length <= (rate * end) / 1000, `${key}: ${steps.length} steps in ${end} ms`);

    // Between two steps every part stays within one step of what the first one showed,
    // but across a start, a new round or the end, which the next step follows closely.
    const faults = [];
    const edges = boundaries(key);
    for (let k = 0; k + 1 < steps.length; k++) {
      const [a, b] = [steps[k], steps[k + 1]];
      const edge = edges.find((e) => e > a && e < b);
      if (edge !== undefined) {
        if (b - edge > page.MIN_STEP_MS) faults.push(`${key}: ${b} ms, ${b - edge} ms after the round's edge at ${edge}`);
        continue;
      }
      const shown = page.orbPose(key, a);
      for (let u = a; u < b; u += 2) {
        page.orbPose(key, u).forEach((p, i) => {
          // A step is found on the curve sampled every 0.65 to 0.9 ms and rounded up to the
          // next ms: a fiftieth of a step more is allowed for that.
          const limit = page.ORB_MOTIONS[key][i].kind.step * 1.02;
          if (Math.abs(p.value - shown[i].value) > limit) faults.push(`${key} ${p.part}${p.index ?? ""}: ${u} ms is more than a step from ${a} ms`);
        });
      }
    }
    assert.deepEqual(faults.slice(0, 5), [], key);
  }
});
