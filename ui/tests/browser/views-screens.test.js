"use strict";
// Every setup screen and every view of the preview in English and Arabic, light and dark:
// drawn under the program's security policy without a message key or a fault, with the
// layout mirrored in Arabic, and saved as screenshots for people to look at
// (build/ui-screenshots/, git-ignored).
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { sharedBrowser, showScreen, SETUP_SCREENS, VIEW_SCREENS, SCREENSHOTS } = require("./support/harness.js");
const { KEY_RE } = require("./fixtures/scripted-support.js");
const { settingsControls, darkControlFaults } = require("./support/checks.js");
const { decodePng } = require("./support/png.js");

const env = sharedBrowser(test);
test.before(() => fs.mkdirSync(SCREENSHOTS, { recursive: true }));

// One window per group: setup screens and views, each in a language and a theme.
const GROUPS = [];
for (const lang of ["en", "ar"]) {
  for (const theme of ["light", "dark"]) {
    GROUPS.push(["setup", SETUP_SCREENS, lang, theme], ["views", VIEW_SCREENS, lang, theme]);
  }
}

for (const [group, screens, lang, theme] of GROUPS) {
  test(`${group} in ${lang}, ${theme}: drawn whole; screenshots`, async () => {
    const p = await env.open({ fragment: `step=welcome&lang=${lang}&theme=${theme}` });
    try {
      const { page } = p;
      assert.equal(await page.getAttribute("html", "dir"), lang === "ar" ? "rtl" : "ltr");
      for (const [name, fragment] of screens) {
        await showScreen(page, fragment);
        const text = await page.evaluate(() => document.getElementById("main").innerText);
        assert.doesNotMatch(text, KEY_RE, `${name}: no message key`);
        assert.doesNotMatch(text, /\{[a-zA-Z]+\}/, `${name}: no unfilled placeholder`);
        if (lang === "ar" && name === "setup-consent") {
          assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector(".consent-text")).direction), "ltr");
        }
        await page.screenshot({ path: path.join(SCREENSHOTS, `${name}-${lang}-${theme}.png`), fullPage: true, animations: "disabled" });
      }
      assert.deepEqual(await p.faults(), []);
    } finally {
      await p.close();
    }
  });
}

// Close-ups of screens that once went wrong: a narrow window in a long language, the
// Arabic limits card with its temperatures, a switch with the keyboard focus.
test("close-ups: narrow Earnings in French, the Arabic device limits, a focused switch", async () => {
  const p = await env.open({ fragment: "step=welcome&lang=fr", clock: true, context: { viewport: { width: 420, height: 800 } } });
  try {
    const { page } = p;
    await showScreen(page, "view=earnings");
    await page.screenshot({ path: path.join(SCREENSHOTS, "narrow-earnings-fr-420.png"), fullPage: true, animations: "disabled" });
    await page.setViewportSize({ width: 360, height: 800 });
    await showScreen(page, "view=settings");
    await page.screenshot({ path: path.join(SCREENSHOTS, "narrow-settings-fr-360.png"), fullPage: true, animations: "disabled" });

    await page.evaluate(() => applyLocale("ar"));
    await page.setViewportSize({ width: 1100, height: 800 });
    await showScreen(page, "view=device");
    const limits = page.locator('section[aria-labelledby="limits-h"]');
    await limits.screenshot({ path: path.join(SCREENSHOTS, "device-limits-ar.png"), animations: "disabled" });

    await page.evaluate(() => applyLocale("en"));
    await showScreen(page, "view=device");
    await page.focus("#fs");
    await page.keyboard.press("Shift+Tab"); // keyboard focus, so that the ring shows
    assert.equal(await page.evaluate(() => document.activeElement.id), "batt");
    await limits.screenshot({ path: path.join(SCREENSHOTS, "focused-switch.png"), animations: "disabled" });
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

test("dark theme: an unchecked radio button is drawn dark, the checked one in the accent; the number field has no light parts", async () => {
  const p = await env.open({ fragment: "view=settings&theme=dark", clock: true });
  try {
    const { page } = p;
    const faults = [];
    for (const [lang, width] of [["en", 1100], ["ar", 1100], ["en", 420]]) {
      await page.evaluate((c) => applyLocale(c), lang);
      await page.setViewportSize({ width, height: 800 });
      await showScreen(page, "view=settings");
      const shot = decodePng(await page.screenshot({ fullPage: true, animations: "disabled" }));
      faults.push(...darkControlFaults(shot, await page.evaluate(settingsControls)).map((f) => `${lang} ${width}: ${f}`));
    }
    assert.deepEqual(faults, []);
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});
