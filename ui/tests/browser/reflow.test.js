"use strict";
// Narrow windows in every language: at 780 px (the sidebar's narrowest), 420 and 360 px no
// screen scrolls sideways, nothing sticks out of its card and the brand, the development
// badge and the theme toggle do not overlap; at 440 px and below every h1 has the one small
// size; the earnings share bar; texts that must not be reordered in Arabic.
const test = require("node:test");
const assert = require("node:assert/strict");
const { sharedBrowser, showScreen } = require("./support/harness.js");
const { overflows } = require("./support/checks.js");
const { SCREENS, reflowWalk, rightToLeftWalk, digitsWalk, smallSetupWalk } = require("./support/walks.js");

const env = sharedBrowser(test);

test("at 780, 420 and 360 px no screen scrolls sideways or sticks out of its card, in all 12 languages", async () => {
  // Without motion: the orb's rings ripple past its box by design, the layout is measured.
  const p = await env.open({ fragment: "step=welcome", clock: true, context: { viewport: { width: 420, height: 800 }, reducedMotion: "reduce" } });
  try {
    assert.deepEqual(await reflowWalk(p.page), []);
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

test("at 440 px and below every h1, the hero's title included, is 1.4rem", async () => {
  const p = await env.open({ fragment: "view=home", clock: true, context: { viewport: { width: 440, height: 800 } } });
  try {
    const { page } = p;
    for (const [screen, fragment] of [...SCREENS]) {
      await showScreen(page, fragment);
      const sizes = await page.evaluate(() => [...document.querySelectorAll("#main h1")].map((h) => getComputedStyle(h).fontSize));
      for (const s of sizes) assert.equal(s, "21px", screen);
    }
  } finally {
    await p.close();
  }
});

// Shares of the earnings bar: the preview's own, one share that dwarfs the others, equal.
const SHARES = [
  null,
  { pending: "0.000000001", in_escrow: "1000", in_review: "0.000000001", releasable: "0.000000001", sent: "0.000000001" },
  { pending: "1", in_escrow: "1", in_review: "1", releasable: "1", sent: "1" },
  { pending: "0", in_escrow: "0", in_review: "0", releasable: "0", sent: "5" },
];

test("the earnings share bar: every segment at least 3 px wide, 2 px apart, inside the bar", async () => {
  const p = await env.open({ fragment: "step=welcome", clock: true });
  try {
    const { page } = p;
    const faults = [];
    for (const lang of ["en", "ar"]) {
      await page.evaluate((c) => applyLocale(c), lang);
      for (const width of [1100, 360]) {
        await page.setViewportSize({ width, height: 800 });
        for (const totals of SHARES) {
          await showScreen(page, "view=earnings");
          if (totals) await page.evaluate((t) => { earnCache = { ok: { totals: t } }; render({ force: true }); }, totals);
          const bar = await page.evaluate(() => {
            const el = document.querySelector(".stackbar");
            const b = el.getBoundingClientRect();
            const segs = [...el.querySelectorAll(".seg")].map((s) => s.getBoundingClientRect()).sort((x, y) => x.left - y.left);
            return { left: b.left, right: b.right, segs: segs.map((s) => [s.left, s.right]) };
          });
          const at = `${lang} ${width} ${JSON.stringify(totals)}`;
          bar.segs.forEach(([l, r], i) => {
            if (r - l < 2.99) faults.push(`${at}: segment ${i} is ${r - l} px`);
            if (l < bar.left - 0.01 || r > bar.right + 0.01) faults.push(`${at}: segment ${i} [${l}, ${r}] outside [${bar.left}, ${bar.right}]`);
            if (i > 0 && l - bar.segs[i - 1][1] < 1.99) faults.push(`${at}: segments ${i - 1} and ${i} are ${l - bar.segs[i - 1][1]} px apart`);
          });
        }
      }
    }
    assert.deepEqual(faults, []);
  } finally {
    await p.close();
  }
});

test("right to left: temperatures, the consent version and every amount stay whole; ranges read low to high", async () => {
  const p = await env.open({ fragment: "step=welcome&lang=ar", clock: true });
  try {
    assert.deepEqual(await rightToLeftWalk(p.page), []);
  } finally {
    await p.close();
  }
});

test("every number, date and time of every view is in Latin digits, in all 12 languages", async () => {
  const p = await env.open({ fragment: "step=welcome", clock: true });
  try {
    assert.deepEqual(await digitsWalk(p.page), []);
  } finally {
    await p.close();
  }
});

test("at 380×560 a new setup step opens at its top; primary setup buttons span the row", async () => {
  const p = await env.open({ fragment: "step=welcome", context: { viewport: { width: 380, height: 560 } } });
  try {
    await p.page.evaluate(() => clearInterval(pollTimer));
    assert.deepEqual(await smallSetupWalk(p.page), []);
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

test("at 360 px outside texts without a break (names, versions, errors) break inside their cards", async () => {
  const p = await env.open({ fragment: "step=welcome", clock: true, context: { viewport: { width: 360, height: 800 }, reducedMotion: "reduce" } });
  try {
    const { page } = p;
    const long = `Workstation_${"x".repeat(150)}`;
    const faults = [];
    for (const fragment of ["view=home", "view=earnings", "view=device", "view=settings", "step=device", "view=home&state=down"]) {
      await showScreen(page, `${fragment}&name=${long}`);
      await page.evaluate((l) => {
        if (isSet(rec(snap).error)) snap.error = l;
        else {
          Object.assign(snap, { hardware: { gpu: l, cpu: l, ram_mb: 16384 }, version: l, device_id: l, trust_ceiling: l });
          Object.assign(snap.status, { last_error: l, connection: "offline", sandbox: l, backend: l });
        }
        render({ force: true });
      }, long);
      await page.evaluate(() => document.querySelectorAll("#main details").forEach((d) => { d.open = true; }));
      for (const f of await page.evaluate(overflows)) faults.push(`${fragment}: ${f}`);
    }
    assert.deepEqual(faults, []);
  } finally {
    await p.close();
  }
});
