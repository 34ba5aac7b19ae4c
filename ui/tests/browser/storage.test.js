"use strict";
// The page's stored choices in a real browser: every key read and written as JSON, the
// language chosen from storage or the system, the theme toggle and the stored theme, the
// setup step from storage, and a storage that cannot be used at all.
const test = require("node:test");
const assert = require("node:assert/strict");
const { sharedBrowser } = require("./support/harness.js");

// Small stand-in catalogues, so that these tests do not depend on the shipped translations;
// the engine falls back to English message by message.
const CATALOGUES = {
  de: { nav: { home: "Startseite" }, settings: { language: { changed: "Sprache geändert: {name}" } } },
  "pt-BR": { nav: { home: "Início" } },
  ar: { nav: { home: "الرئيسية" } },
};

const env = sharedBrowser(test, undefined, (server) => {
  for (const [code, cat] of Object.entries(CATALOGUES)) server.override(`/locales/${code}.json`, 200, JSON.stringify(cat));
});

const ONBOARDED = { "brenvo.onboarded": "true" };
const stored = (page, key) => page.evaluate((k) => window.localStorage.getItem(k), key);
const homeTab = (page) => page.textContent('#tabs button[data-view="home"] span');

test("brenvo.locale: a stored registry match wins; anything else falls back to the system's language", async () => {
  const cases = [
    ['"de"', "en-US", "de", "Startseite"],
    ['"pt-PT"', "en-US", "pt-BR", "Início"],
    ['"ar"', "en-US", "ar", "الرئيسية"],
    ['"xx"', "de-DE", "de", "Startseite"],
    ["de", "en-US", "en", "Home"], // not JSON
    ["5", "de-AT", "de", "Startseite"],
    ["null", "pt-PT", "pt-BR", "Início"],
    [null, "sv-SE", "en", "Home"],
  ];
  const p = await env.open({ storage: ONBOARDED });
  try {
    for (const [raw, system, lang, home] of cases) {
      const storage = raw === null ? ONBOARDED : { ...ONBOARDED, "brenvo.locale": raw };
      await p.reload({ storage, languages: [system] });
      const label = `${raw} with ${system}`;
      assert.equal(await p.page.evaluate(() => document.documentElement.lang), lang, label);
      assert.equal(await p.page.evaluate(() => document.documentElement.dir), lang === "ar" ? "rtl" : "ltr", label);
      assert.equal(await homeTab(p.page), home, label);
    }
    // Without a stored choice, the first well-formed registry match of the whole list.
    await p.reload({ storage: ONBOARDED, languages: ["x-klingon", "sv", "fr-CA", "de"] });
    assert.equal(await p.page.evaluate(() => document.documentElement.lang), "fr");
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

test("the preview's lang option comes first, before the stored and the system language", async () => {
  const p = await env.open({ storage: { ...ONBOARDED, "brenvo.locale": '"de"' }, fragment: "view=home&lang=pt_PT" });
  try {
    assert.equal(await p.page.evaluate("document.documentElement.lang"), "pt-BR");
    assert.equal(await stored(p.page, "brenvo.locale"), '"de"', "the option is not stored");
  } finally {
    await p.close();
  }
});

test("choosing a language stores the match as JSON, or null for the system's", async () => {
  const p = await env.open({ fragment: "view=settings", context: { locale: "de-DE" } });
  try {
    const { page } = p;
    assert.equal(await page.inputValue("#locale-select"), "", "nothing saved: the system entry");
    await page.selectOption("#locale-select", "pt-BR");
    await page.waitForFunction(() => document.documentElement.lang === "pt-BR");
    assert.equal(await stored(page, "brenvo.locale"), '"pt-BR"');
    assert.equal(await page.inputValue("#locale-select"), "pt-BR", "the picker is drawn again");
    await page.waitForFunction(() => document.getElementById("live").textContent !== "");
    assert.match(await page.textContent("#live"), /Português \(Brasil\)/);

    await page.selectOption("#locale-select", "");
    await page.waitForFunction(() => document.documentElement.lang === "de");
    assert.equal(await stored(page, "brenvo.locale"), "null");
    await page.waitForFunction(() => document.getElementById("live").textContent.startsWith("Sprache"));
    assert.equal(await page.textContent("#live"), "Sprache geändert: Deutsch");
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

const bodyBackground = (page) => page.evaluate("getComputedStyle(document.body).backgroundColor");
const LIGHT_BG = "rgb(246, 248, 252)";
const DARK_BG = "rgb(10, 15, 31)";
const visibleIcon = (page) =>
  page.evaluate(`["moon", "sun"].filter((n) => getComputedStyle(document.querySelector("#theme-toggle .i-" + n)).display !== "none")`);

test("the theme toggle flips the theme in force and stores it as JSON", async () => {
  const p = await env.open({ storage: ONBOARDED, context: { colorScheme: "light" } });
  try {
    const { page } = p;
    assert.equal(await page.getAttribute("html", "data-theme"), null);
    assert.equal(await bodyBackground(page), LIGHT_BG);
    assert.deepEqual(await visibleIcon(page), ["moon"]);
    await page.click("#theme-toggle");
    assert.equal(await page.getAttribute("html", "data-theme"), "dark");
    assert.equal(await stored(page, "brenvo.theme"), '"dark"');
    assert.equal(await bodyBackground(page), DARK_BG);
    assert.deepEqual(await visibleIcon(page), ["sun"]);
    await page.waitForFunction(() => document.getElementById("live").textContent !== "");
    assert.equal(await page.textContent("#live"), await page.evaluate("I18N.t('settings.theme.announceDark')"));
    await page.click("#theme-toggle");
    assert.equal(await page.getAttribute("html", "data-theme"), "light");
    assert.equal(await stored(page, "brenvo.theme"), '"light"');
    // The system's theme again: the attribute goes and null is stored.
    await page.evaluate("setTheme('system')");
    assert.equal(await page.getAttribute("html", "data-theme"), null);
    assert.equal(await stored(page, "brenvo.theme"), "null");
  } finally {
    await p.close();
  }

  // A dark system with nothing chosen: dark tokens; the toggle then picks light, which holds
  // although the system stays dark.
  const d = await env.open({ storage: ONBOARDED, context: { colorScheme: "dark" } });
  try {
    assert.equal(await bodyBackground(d.page), DARK_BG);
    assert.deepEqual(await visibleIcon(d.page), ["sun"]);
    await d.page.click("#theme-toggle");
    assert.equal(await d.page.getAttribute("html", "data-theme"), "light");
    assert.equal(await bodyBackground(d.page), LIGHT_BG);
    assert.deepEqual(await visibleIcon(d.page), ["moon"]);
  } finally {
    await d.close();
  }
});

test("brenvo.theme at load: only a stored light or dark is applied", async () => {
  const cases = [
    ['"dark"', "dark"],
    ['"light"', "light"],
    ['"purple"', null],
    ["dark", null], // not JSON
    ["null", null],
  ];
  const p = await env.open({ storage: ONBOARDED, context: { colorScheme: "light" } });
  try {
    for (const [raw, theme] of cases) {
      await p.reload({ storage: { ...ONBOARDED, "brenvo.theme": raw } });
      assert.equal(await p.page.getAttribute("html", "data-theme"), theme, raw);
      assert.equal(await p.page.evaluate(() => currentTheme()), theme || "system", raw);
    }
    // The preview's theme option sets the attribute for this load only.
    await p.reload({ fragment: "view=home&theme=dark" });
    assert.equal(await p.page.getAttribute("html", "data-theme"), "dark");
    assert.equal(await stored(p.page, "brenvo.theme"), null);
  } finally {
    await p.close();
  }
});

test("brenvo.onboarded and brenvo.step decide the setup step at load", async () => {
  const cases = [
    [{ "brenvo.step": '"estimate"' }, "device"],
    [{ "brenvo.step": '"benchmark"' }, "device"],
    [{ "brenvo.step": '"consent"' }, "consent"],
    [{ "brenvo.step": "5" }, "welcome"],
    [{ "brenvo.step": "signin" }, "welcome"], // not JSON
    [{}, "welcome"],
    [{ "brenvo.onboarded": "true", "brenvo.step": '"signin"' }, null],
    [{ "brenvo.onboarded": '"yes"', "brenvo.step": '"signin"' }, "signin"],
  ];
  const p = await env.open({});
  try {
    for (const [storage, step] of cases) {
      await p.reload({ storage });
      const label = JSON.stringify(storage);
      assert.equal(await p.page.evaluate(() => onboardStep), step, label);
      assert.equal(await p.page.evaluate(() => document.getElementById("app").classList.contains("is-onboarding")), step !== null, label);
      assert.equal(await p.page.evaluate(() => document.getElementById("tabs").hidden), step !== null, label);
    }
    // Finishing setup (the done screen's "Open Brenvo Compute") stores true as JSON.
    await p.reload({ storage: { "brenvo.step": '"device"' } });
    await p.page.click('[data-go=""]');
    assert.equal(await stored(p.page, "brenvo.onboarded"), "true");
    assert.equal(await p.page.evaluate(() => onboardStep), null);
  } finally {
    await p.close();
  }
});

test("a storage that cannot be used: defaults at load, choices last for the page only", async () => {
  const deny = `Object.defineProperty(window, "localStorage", { get() { throw new Error("storage denied"); } });`;
  const p = await env.open({ init: [deny], fragment: "view=home", context: { colorScheme: "light" } });
  try {
    const { page } = p;
    assert.match(await page.textContent("#main"), /Earning/);
    await page.click("#theme-toggle");
    assert.equal(await page.getAttribute("html", "data-theme"), "dark");
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});
