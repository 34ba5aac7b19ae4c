"use strict";
// Layout in WebKitGTK, by the same walks as in Chromium: the narrow-window reflow of every
// screen in every language, texts that must not be reordered in Arabic, amount ranges and
// digits, and how a setup step starts in a small window.
const test = require("node:test");
const assert = require("node:assert/strict");
const { reflowWalk, rightToLeftWalk, digitsWalk, smallSetupWalk } = require("../browser/support/walks.js");
const { sharedWebKit } = require("./support/webkit.js");

const env = sharedWebKit(test);

test("WebKitGTK: at 780, 420 and 360 px no screen scrolls sideways or sticks out of its card, in all 12 languages", async () => {
  const p = await env.open({ width: 420 });
  // Without motion: the orb's rings ripple past its box by design, the layout is measured.
  await p.still();
  assert.deepEqual(await reflowWalk(p.page), []);
  assert.deepEqual(await p.faults(), []);
});

test("WebKitGTK, right to left: temperatures, the consent version and every amount stay whole; ranges read low to high", async () => {
  const p = await env.open({ fragment: "step=welcome&lang=ar" });
  assert.deepEqual(await rightToLeftWalk(p.page), []);
});

test("WebKitGTK: every number, date and time of every view is in Latin digits, in all 12 languages", async () => {
  const p = await env.open();
  assert.deepEqual(await digitsWalk(p.page), []);
});

test("WebKitGTK at 380×560: a new setup step opens at its top; primary setup buttons span the row", async () => {
  const p = await env.open({ fragment: "step=welcome", width: 380, height: 560 });
  assert.deepEqual(await smallSetupWalk(p.page), []);
  assert.deepEqual(await p.faults(), []);
});
