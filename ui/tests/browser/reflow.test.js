"use strict";
// Narrow windows in every language: at 420 and 360 px no screen scrolls sideways, nothing
// sticks out of its card and the top bar's pieces do not overlap; at 440 px and below
// every h1 has the one small size.
const test = require("node:test");
const assert = require("node:assert/strict");
const { startServer, launchBrowser, openPage, showScreen, SETUP_SCREENS, VIEW_SCREENS } = require("./support/harness.js");

let server;
let browser;
test.before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});
test.after(async () => {
  await browser.close();
  await server.close();
});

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

test("at 420 and 360 px no screen scrolls sideways or sticks out of its card, in all 12 languages", async () => {
  const p = await openPage(browser, server, { fragment: "step=welcome", clock: true, context: { viewport: { width: 420, height: 800 } } });
  try {
    const { page } = p;
    const faults = [];
    for (const lang of LANGS) {
      await page.evaluate((c) => applyLocale(c), lang);
      for (const width of [420, 360]) {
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
  const p = await openPage(browser, server, { fragment: "view=home", clock: true, context: { viewport: { width: 440, height: 800 } } });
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
