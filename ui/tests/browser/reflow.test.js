"use strict";
// Narrow windows in every language: at 780 px (the sidebar's narrowest), 420 and 360 px no
// screen scrolls sideways, nothing sticks out of its card and the brand, the development
// badge and the theme toggle do not overlap; at 440 px and below every h1 has the one small
// size; the earnings share bar; texts that must not be reordered in Arabic.
const test = require("node:test");
const assert = require("node:assert/strict");
const { sharedBrowser, showScreen, SETUP_SCREENS, VIEW_SCREENS } = require("./support/harness.js");

const env = sharedBrowser(test);

const LANGS = ["en", "tr", "es", "pt-BR", "fr", "de", "zh-CN", "ja", "ko", "hi", "id", "ar"];
const SCREENS = [["loading", "loading"], ...SETUP_SCREENS, ...VIEW_SCREENS];

// Runs in the page: what sticks out. The document must not scroll sideways; every element
// in main stays inside its card (or main), every element of the top bar inside the bar,
// no block's own content runs past its box, and the brand, the development badge and the
// theme toggle do not overlap.
function overflows() {
  const out = [];
  const de = document.documentElement;
  if (de.scrollWidth > de.clientWidth) out.push(`document ${de.scrollWidth} > ${de.clientWidth}`);
  const CARDS = ".card, .setup-card, .hero, .panel, .state-page, .note, .main, .sidebar";
  const name = (el) => {
    const text = (el.textContent || "").trim().slice(0, 40);
    return `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ""}${el.classList.length ? `.${[...el.classList].join(".")}` : ""} "${text}"`;
  };
  const scope = [...document.querySelectorAll("#main *, .sidebar *")];
  for (const el of scope) {
    if (el.closest(".sr-only") || el.closest("[hidden]")) continue;
    const r = el.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) continue;
    const box = el.parentElement.closest(CARDS);
    if (box) {
      const b = box.getBoundingClientRect();
      if (r.left < b.left - 0.5 || r.right > b.right + 0.5) out.push(`${name(el)} [${Math.round(r.left)}, ${Math.round(r.right)}] outside ${name(box)} [${Math.round(b.left)}, ${Math.round(b.right)}]`);
    }
    const cs = getComputedStyle(el);
    if (cs.display !== "inline" && cs.overflowX === "visible" && !["INPUT", "SELECT", "TEXTAREA"].includes(el.tagName) && el.clientWidth > 0 && el.scrollWidth > el.clientWidth + 1) {
      out.push(`${name(el)}: content ${el.scrollWidth} wider than ${el.clientWidth}`);
    }
  }
  const parts = [".wordmark", "#dev-badge", "#theme-toggle"].map((s) => document.querySelector(s)).filter((el) => el && el.getClientRects().length > 0);
  for (let i = 0; i < parts.length; i++) {
    for (let j = i + 1; j < parts.length; j++) {
      const a = parts[i].getBoundingClientRect();
      const b = parts[j].getBoundingClientRect();
      if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) out.push(`${name(parts[i])} overlaps ${name(parts[j])}`);
    }
  }
  return out;
}

test("at 780, 420 and 360 px no screen scrolls sideways or sticks out of its card, in all 12 languages", async () => {
  // Without motion: the orb's rings ripple past its box by design, the layout is measured.
  const p = await env.open({ fragment: "step=welcome", clock: true, context: { viewport: { width: 420, height: 800 }, reducedMotion: "reduce" } });
  try {
    const { page } = p;
    const faults = [];
    for (const lang of LANGS) {
      await page.evaluate((c) => applyLocale(c), lang);
      for (const width of [780, 420, 360]) {
        await page.setViewportSize({ width, height: 800 });
        for (const [screen, fragment] of SCREENS) {
          await showScreen(page, fragment);
          for (const f of await page.evaluate(overflows)) faults.push(`${lang} ${width} ${screen}: ${f}`);
        }
      }
    }
    assert.deepEqual(faults, []);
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

// Runs in the page: each match of `source` in the text of main that is not shown whole,
// left to right on one line (its characters one after the other in the order written).
function brokenRuns(source) {
  const re = new RegExp(source, "gu");
  const chars = [];
  const walker = document.createTreeWalker(document.getElementById("main"), NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    for (let i = 0; i < node.data.length; i++) chars.push({ node, i, c: node.data[i] });
  }
  const text = chars.map((x) => x.c).join("");
  const out = [];
  for (const m of text.matchAll(re)) {
    const boxes = [];
    for (let k = m.index; k < m.index + m[0].length; k++) {
      const { node, i, c } = chars[k];
      if (/[\s\u2066-\u2069]/u.test(c)) continue;
      const r = document.createRange();
      r.setStart(node, i);
      r.setEnd(node, i + 1);
      const b = r.getBoundingClientRect();
      if (b.width > 0) boxes.push(b);
    }
    const whole = boxes.every((b, j) => j === 0 || (Math.abs(b.top - boxes[j - 1].top) < 2 && b.left >= boxes[j - 1].right - 0.5));
    if (!whole) out.push(m[0]);
  }
  return out;
}

test("right to left: temperatures and the consent version stay whole and in their own order", async () => {
  const p = await env.open({ fragment: "step=welcome&lang=ar", clock: true });
  try {
    const { page } = p;
    const faults = [];
    const cases = [
      ["view=device", "\\d+\\s*°C", 2],
      ["step=device", "\\d+\\s*°C", 1],
      ["step=consent", "\\d{4}-\\d{2}-\\d{2}\\.draft-2", 1],
    ];
    for (const width of [1100, 420, 360]) {
      await page.setViewportSize({ width, height: 800 });
      for (const [fragment, source, count] of cases) {
        await showScreen(page, fragment);
        const text = await page.evaluate(() => document.getElementById("main").textContent);
        assert.equal([...text.matchAll(new RegExp(source, "gu"))].length, count, `${fragment}: the texts are there`);
        for (const run of await page.evaluate(brokenRuns, source)) faults.push(`${width} ${fragment}: "${run}"`);
      }
    }
    assert.deepEqual(faults, []);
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
