"use strict";
// Layout in WebKitGTK, by the same walks as in Chromium: the narrow-window reflow of every
// screen in every language, texts that must not be reordered in Arabic, amount ranges and
// digits, and how a setup step starts in a small window.
const test = require("node:test");
const assert = require("node:assert/strict");
const { reflowWalk, rightToLeftWalk, digitsWalk, smallSetupWalk } = require("../browser/support/walks.js");
const { brokenWords, LANGS } = require("../browser/support/checks.js");
const { showScreen, SETUP_SCREENS, VIEW_SCREENS } = require("../browser/support/harness.js");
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

// Runs in the page: whether the engine hyphenates `word` in `lang` (a box too narrow for
// the word, in which only hyphenation can break it: more than one line).
function hyphenates([lang, word]) {
  const p = document.createElement("p");
  p.lang = lang;
  p.textContent = word;
  p.style.cssText = "width: 6em; hyphens: auto; -webkit-hyphens: auto; overflow-wrap: normal; line-height: 20px; position: absolute";
  document.body.appendChild(p);
  const lines = Math.round(p.getBoundingClientRect().height / 20);
  p.remove();
  return lines > 1;
}

test("WebKitGTK: a long word breaks only where its language hyphenates it, in German, French and English, wide and narrow", async () => {
  const p = await env.open({ width: 1280 });
  const { page } = p;
  await p.still();
  assert.ok(await page.evaluate(hyphenates, ["de", "Zuverlässigkeitsbonus"]), "the engine hyphenates German (hyphen-de)");
  const faults = [];
  for (const lang of ["de", "fr", "en"]) {
    await page.evaluate((c) => applyLocale(c), lang);
    for (const width of [1280, 780, 420, 360]) {
      await page.setViewportSize({ width, height: 800 });
      for (const [name, fragment] of [...VIEW_SCREENS, ...SETUP_SCREENS]) {
        await showScreen(page, fragment);
        for (const b of await page.evaluate(brokenWords)) {
          if (b.hyphens !== "auto" || !b.lang) faults.push(`${lang} ${width} ${name}: "${b.before}|${b.word.slice(b.before.length)}" (lang ${b.lang}, hyphens ${b.hyphens})`);
        }
      }
    }
  }
  assert.deepEqual(faults, []);
});

test("WebKitGTK, all 12 languages: the replace step names no other operating system, the update channel is in the language, the estimate's hours have one decimal at most", async () => {
  const p = await env.open();
  const { page } = p;
  const faults = [];
  for (const lang of LANGS) {
    await page.evaluate((c) => applyLocale(c), lang);
    await showScreen(page, "step=device&signin=choose_replace");
    const lede = await page.evaluate(() => document.getElementById("main").textContent);
    if (/Windows/.test(lede)) faults.push(`${lang}: the replace step names Windows`);
    await showScreen(page, "view=settings");
    const channel = await page.evaluate(() => {
      const row = [...document.querySelectorAll("#main .hw-row")].find((r) => r.querySelector("dt").textContent === I18N.t("settings.about.channel"));
      return { shown: row ? row.querySelector("dd").textContent : null, want: I18N.t("settings.about.channelName", { channel: "dev" }) };
    });
    if (channel.shown !== channel.want || channel.shown === "dev" || channel.want === "settings.about.channelName") faults.push(`${lang}: the channel shows ${JSON.stringify(channel)}`);
    await showScreen(page, "view=earnings");
    const assumes = await page.evaluate(() => {
      estimateCache.ok.assumptions.hours_per_day = 0.367;
      render({ force: true });
      const el = [...document.querySelectorAll("#main p")].find((e) => e.textContent.includes(I18N.fmt.number(0.35, { style: "percent" })));
      return { text: el ? el.textContent : "", hours: I18N.fmt.number(0.4) };
    });
    if (/367/.test(assumes.text) || !assumes.text.includes(assumes.hours)) faults.push(`${lang}: ${assumes.text}`);
  }
  assert.deepEqual(faults, []);
  assert.deepEqual(await p.faults(), []);
});

// The percentages of the Device view in one language's one form: the power slider's value,
// also as the arrow keys move it, and the battery hint beside it.
test("WebKitGTK: the power slider and the battery hint write their percentages alike, in French, German, Turkish and Arabic", async () => {
  const p = await env.open({ fragment: "view=device" });
  const { page } = p;
  const faults = [];
  for (const lang of ["fr", "de", "tr", "ar", "en"]) {
    await page.evaluate((c) => applyLocale(c), lang);
    await showScreen(page, "view=device");
    const form = (share) => page.evaluate(([s, c]) => new Intl.NumberFormat(`${c}-u-nu-latn`, { style: "percent" }).format(s), [share, lang]);
    const read = () => page.evaluate(() => ({
      value: Number(document.getElementById("power").value),
      out: document.querySelector("#power").closest(".field").querySelector(".out").textContent,
      hint: document.getElementById("batt-hint").textContent,
    }));
    await page.focus("#power");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Tab");
    const before = await read();
    await page.keyboard.press("ArrowLeft");
    await page.waitForFunction((v) => Number(document.getElementById("power").value) !== v, before.value);
    const after = await read();
    for (const [when, seen] of [["drawn", before], ["moved", after]]) {
      const want = await form(seen.value / 100);
      if (seen.out !== want) faults.push(`${lang} ${when}: the slider says ${JSON.stringify(seen.out)}, want ${JSON.stringify(want)}`);
    }
    const floor = await form(0.3);
    if (!before.hint.includes(floor)) faults.push(`${lang}: the hint ${JSON.stringify(before.hint)} lacks ${JSON.stringify(floor)}`);
  }
  assert.deepEqual(faults, []);
  assert.deepEqual(await p.faults(), []);
});
