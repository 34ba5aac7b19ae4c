"use strict";
// Every screen in WebKitGTK, the engine the program shows the page in: axe-core's WCAG 2.0
// to 2.2 A and AA rules on the loading screen, every setup step and every view, light and
// dark, English and Arabic, wide and 420 px wide; what only the screen shows (the radio
// buttons' and the number field's colours) read off screenshots, which are kept in
// build/ui-screenshots/ beside Chromium's.
const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { showScreen, SCREENSHOTS } = require("../browser/support/harness.js");
const { AXE, settingsControls, darkControlFaults } = require("../browser/support/checks.js");
const { lightestIn } = require("../browser/support/png.js");
const { axeWalk } = require("../browser/support/walks.js");
const { sharedWebKit } = require("./support/webkit.js");

const env = sharedWebKit(test);

for (const lang of ["en", "ar"]) {
  test(`WebKitGTK: no WCAG A or AA violation on any screen in ${lang}, light and dark, wide and 420 px`, async () => {
    const p = await env.open({ fragment: `step=welcome&lang=${lang}` });
    // As a function body of the runner's: the page's policy refuses eval.
    await env.engine.send({ op: "eval", body: AXE });
    assert.equal(await p.page.evaluate(() => typeof window.axe), "object", "axe-core is loaded");
    await p.still();
    assert.deepEqual(await axeWalk(p.page), []);
    assert.deepEqual(await p.faults(), []);
  });
}

// The whole page at the window's width: the window grows to the document's height.
async function fullShot(page, width, file) {
  const height = await page.evaluate(() => Math.min(3200, document.documentElement.scrollHeight));
  await page.setViewportSize({ width, height });
  return page.screenshot(file);
}

test("WebKitGTK, dark theme: an unchecked radio button is drawn dark, the checked one in the accent; the number field has no light parts", async () => {
  const p = await env.open({ fragment: "view=settings&theme=dark" });
  const { page } = p;
  await p.still();
  const faults = [];
  for (const [lang, width] of [["en", 1100], ["ar", 1100], ["en", 420]]) {
    await page.evaluate((c) => applyLocale(c), lang);
    await page.setViewportSize({ width, height: 800 });
    await showScreen(page, "view=settings");
    const shot = await fullShot(page, width, path.join(SCREENSHOTS, `webkit-view-settings-${lang}-dark${width === 1100 ? "" : `-${width}`}.png`));
    faults.push(...darkControlFaults(shot, await page.evaluate(settingsControls)).map((f) => `${lang} ${width}: ${f}`));
  }
  assert.deepEqual(faults, []);
  assert.deepEqual(await p.faults(), []);
});

test("WebKitGTK screenshots: the Arabic earnings view, light and dark", async () => {
  const p = await env.open({ fragment: "view=earnings&lang=ar" });
  const { page } = p;
  await p.still();
  for (const theme of ["light", "dark"]) {
    await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
    await showScreen(page, "view=earnings");
    await fullShot(page, 1100, path.join(SCREENSHOTS, `webkit-view-earnings-ar-${theme}.png`));
  }
  assert.deepEqual(await p.faults(), []);
});

test("WebKitGTK, dark theme: the language list opens no window of the engine's own; it is drawn dark in the page, and the arrow keys and Enter choose", async () => {
  const p = await env.open({ fragment: "view=settings&theme=dark" });
  const { page } = p;
  await p.still();
  await showScreen(page, "view=settings");
  await page.focus("#locale-select");
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Tab");
  const faults = [];
  for (const key of ["Space", "Enter", "alt+Down"]) {
    await page.keyboard.press(key);
    await page.evaluate(() => document.activeElement.id); // the engine's answer to the key comes before this one
    const popups = await env.engine.send({ op: "popups" });
    if (popups !== 0) faults.push(`${key}: ${popups} pop-up window(s)`);
    if (popups !== 0) await page.keyboard.press("Escape");
  }
  // The list's own box in the page: dark where no option is drawn (its lower end).
  await page.evaluate(() => document.getElementById("locale-select").scrollIntoView({ block: "center" }));
  const box = await page.evaluate(() => {
    const r = document.getElementById("locale-select").getBoundingClientRect();
    return { left: r.left + 6, top: r.bottom - 8, width: r.width - 12, height: 4 };
  });
  const lightest = lightestIn(await page.screenshot(path.join(SCREENSHOTS, "webkit-view-settings-language-dark.png")), box);
  if (lightest > 0.2) faults.push(`the list has a light part (luminance ${lightest.toFixed(2)})`);
  // Down twice and Enter: the language two entries further is chosen, once.
  const before = await page.evaluate(() => ({ lang: I18N.locale(), index: document.getElementById("locale-select").selectedIndex }));
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  if ((await page.evaluate(() => I18N.locale())) !== before.lang) faults.push("an arrow key changed the language");
  await page.keyboard.press("Enter");
  const want = await page.evaluate((i) => document.getElementById("locale-select").options[i + 2].value, before.index);
  await page.waitForFunction((w) => I18N.locale() === w, want);
  assert.deepEqual(faults, []);
  assert.deepEqual(await p.faults(), []);
});

// The ink of one option row of the language list, as a grid of inked pixels cut to the
// ink's own box: a pixel is inked when it lies nearer the text's colour than the row's.
async function optionInk(page, code) {
  const row = await page.evaluate((c) => {
    const list = document.getElementById("locale-select");
    list.scrollIntoView({ block: "center" });
    const i = Array.from(list.options).findIndex((o) => o.value === c);
    // No scroll bar over the rows (it stands at the start side, so in Arabic on the left).
    list.style.overflow = "hidden";
    const h = list.scrollHeight / list.options.length;
    list.scrollTop = i * h;
    const r = list.getBoundingClientRect();
    const y = r.top + list.clientTop + i * h - list.scrollTop;
    return { left: Math.round(r.left + 4), right: Math.round(r.right - 4), top: Math.round(y + 2), bottom: Math.round(y + h - 2) };
  }, code);
  // The window shows the scrolled page once a frame has been drawn after the scroll.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
  const shot = await page.screenshot();
  const dist = (a, b) => Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]);
  // The row's own colour: its commonest.
  const counts = new Map();
  for (let y = row.top; y < row.bottom; y++) {
    for (let x = row.left; x < row.right; x++) {
      const k = shot.pixel(x, y).join();
      counts.set(k, (counts.get(k) || 0) + 1);
    }
  }
  const bg = [...counts].sort((a, b) => b[1] - a[1])[0][0].split(",").map(Number);
  const inked = [];
  for (let y = row.top; y < row.bottom; y++) {
    for (let x = row.left; x < row.right; x++) if (dist(shot.pixel(x, y), bg) > 200) inked.push([x, y]);
  }
  if (inked.length === 0) return { width: 0, height: 0, at: new Set() };
  const x0 = Math.min(...inked.map((p) => p[0]));
  const y0 = Math.min(...inked.map((p) => p[1]));
  return {
    width: Math.max(...inked.map((p) => p[0])) - x0 + 1,
    at: new Set(inked.map(([x, y]) => `${x - x0},${y - y0}`)),
  };
}

// Share of the inked pixels of `a` and `b` that the other lacks.
const inkDiffers = (a, b) => {
  let off = 0;
  for (const k of a.at) if (!b.at.has(k)) off += 1;
  for (const k of b.at) if (!a.at.has(k)) off += 1;
  return off / Math.max(1, a.at.size + b.at.size);
};

test("WebKitGTK: in the Arabic page each language's name in the list reads as in a left-to-right page, its brackets in place", async () => {
  const p = await env.open({ fragment: "view=settings" });
  const { page } = p;
  await p.still();
  const faults = [];
  const ink = {};
  for (const lang of ["en", "ar"]) {
    await page.evaluate((c) => applyLocale(c), lang);
    await showScreen(page, "view=settings");
    for (const code of ["pt-BR", "id", "zh-CN"]) (ink[code] = ink[code] || {})[lang] = await optionInk(page, code);
  }
  for (const [code, { en, ar }] of Object.entries(ink)) {
    if (en.at.size === 0) faults.push(`${code}: no ink found`);
    else if (inkDiffers(en, ar) > 0.15) faults.push(`${code}: drawn otherwise in Arabic (${Math.round(inkDiffers(en, ar) * 100)}% of the ink differs)`);
  }
  assert.deepEqual(faults, []);
  assert.deepEqual(await p.faults(), []);
});
