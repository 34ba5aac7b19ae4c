"use strict";
// What people type into the settings forms, typed in WebKitGTK with real key events: the
// daily limit in each language's decimal style, times of the schedule, and what the page
// says when it cannot take a value (a value the page cannot read is never sent); and the
// arrow keys on a slider, in both directions of writing.
const test = require("node:test");
const assert = require("node:assert/strict");
const { showScreen } = require("../browser/support/harness.js");
const { sharedWebKit } = require("./support/webkit.js");

const env = sharedWebKit(test);

// The Settings view in `lang`, with the stored settings changed by `settings`, and every
// settings.set the page sends from then on recorded in window.__sets.
async function settingsIn(page, lang, settings) {
  await page.evaluate((c) => applyLocale(c), lang);
  await showScreen(page, "view=settings");
  await page.evaluate(async (s) => {
    await demoInvoke("core", { method: "settings.set", params: s });
    const inner = previewBackend;
    window.__sets = [];
    previewBackend = {
      config: inner.config,
      invoke(command, args) {
        if (command === "core" && args.method === "settings.set") window.__sets.push(JSON.parse(JSON.stringify(args.params)));
        return inner.invoke(command, args);
      },
    };
    await refresh();
    render({ force: true });
  }, settings);
}

// Replaces the field's text with `text`, typed key by key, and commits it with Tab.
async function typeInto(page, selector, text) {
  await page.focus(selector);
  await page.evaluate((s) => document.querySelector(s).select(), selector);
  if (text === "") await page.keyboard.press("BackSpace");
  else await page.keyboard.type(text);
  await page.keyboard.press("Tab");
}

// After a value that must not be sent: a later change that is sent (a day toggle) is the
// sign that the page has had its turn; the sets seen until then.
async function setsAfterLaterChange(page) {
  const n = await page.evaluate(() => window.__sets.length);
  await page.evaluate(() => document.querySelector('#windows input[data-day="6"]').click());
  await page.waitForFunction((k) => window.__sets.length > k, n);
  return page.evaluate(() => window.__sets);
}

const state = (page, selector, note) =>
  page.evaluate(
    ([s, n]) => {
      const el = document.querySelector(s);
      const noteEl = document.getElementById(n);
      return { value: el.value, invalid: el.getAttribute("aria-invalid"), note: noteEl ? noteEl.textContent : null, described: el.getAttribute("aria-describedby") };
    },
    [selector, note],
  );

// language, typed, sent (undefined: nothing sent), shown afterwards
const CAP_CASES = [
  ["de", "1,5", 1.5, "1,5"],
  ["de", "1.5", 1.5, "1,5"],
  ["de", "12", 12, "12"],
  ["de", "", null, ""],
  ["fr", "0,5", 0.5, "0,5"],
  ["en", "1.5", 1.5, "1.5"],
  ["ar", "1.5", 1.5, "1.5"],
  ["en", "1,5", undefined, "2.5"],
  ["de", "1,5,5", undefined, "2,5"],
  ["de", "abc", undefined, "2,5"],
  ["de", "30", undefined, "2,5"],
  ["ar", "30", undefined, "2.5"],
  ["de", "1,25", undefined, "2,5"],
  ["ja", "0", undefined, "2.5"],
];

test("WebKitGTK: the daily limit takes the language's decimal comma and the full stop; a value it cannot take is named in the language and never sent", async () => {
  const p = await env.open({ fragment: "view=settings" });
  const { page } = p;
  const faults = [];
  for (const [lang, typed, sent, shown] of CAP_CASES) {
    const at = `${lang} "${typed}"`;
    await settingsIn(page, lang, { daily_cap_hours: 2.5 });
    const before = await state(page, "#cap", "cap-note");
    if (before.value !== (lang === "en" || lang === "ar" || lang === "ja" ? "2.5" : "2,5")) faults.push(`${at}: the stored 2.5 shows as "${before.value}"`);
    await typeInto(page, "#cap", typed);
    if (sent !== undefined) {
      await page.waitForFunction(() => window.__sets.length > 0);
      const sets = await page.evaluate(() => window.__sets.map((s) => s.daily_cap_hours));
      if (JSON.stringify(sets) !== JSON.stringify([sent])) faults.push(`${at}: sent ${JSON.stringify(sets)}`);
      const after = await state(page, "#cap", "cap-note");
      if (after.value !== shown) faults.push(`${at}: shows "${after.value}"`);
      if (after.note || after.invalid === "true") faults.push(`${at}: a problem is shown: ${after.note}`);
      continue;
    }
    const sets = await setsAfterLaterChange(page);
    if (sets.some((s) => s.daily_cap_hours !== 2.5)) faults.push(`${at}: sent ${JSON.stringify(sets.map((s) => s.daily_cap_hours))}`);
    const after = await state(page, "#cap", "cap-note");
    const expected = await page.evaluate((t) => I18N.t("controls.capInvalid", { typed: t, min: 0.5, max: 24, step: 0.5 }), typed);
    const english = await page.evaluate((t) => I18N.create("en", enMessages, enMessages).t("controls.capInvalid", { typed: t, min: 0.5, max: 24, step: 0.5 }), typed);
    if (after.value !== shown) faults.push(`${at}: the field shows "${after.value}", not the limit in force`);
    if (after.note !== expected || expected === "controls.capInvalid") faults.push(`${at}: next to the field: ${JSON.stringify(after.note)}`);
    if (lang !== "en" && expected === english) faults.push(`${at}: the problem is named in English`);
    if (after.invalid !== "true" || after.described !== "cap-note") faults.push(`${at}: the field is not marked: ${JSON.stringify(after)}`);
  }
  assert.deepEqual(faults, []);
  assert.deepEqual(await p.faults(), []);
});

test("WebKitGTK: a refusal of the agent's leaves the form showing the settings in force, the agent's text only as a detail", async () => {
  const p = await env.open({ fragment: "view=settings&lang=ar" });
  const { page } = p;
  await settingsIn(page, "ar", { daily_cap_hours: 2.5 });
  await page.evaluate(() => {
    const inner = previewBackend;
    previewBackend = {
      config: inner.config,
      invoke(command, args) {
        if (command === "core" && args.method === "settings.set") return Promise.reject("Invalid settings: daily_cap_hours must be a number of hours from 0 to 24, or null for no limit");
        return inner.invoke(command, args);
      },
    };
  });
  await typeInto(page, "#cap", "3");
  await page.waitForFunction(() => document.getElementById("toast").getAttribute("data-tone") === "danger");
  const after = await state(page, "#cap", "cap-note");
  assert.equal(after.value, "2.5", "the field shows the limit in force");
  const toast = await page.evaluate(() => document.getElementById("toast").textContent);
  assert.equal(toast, await page.evaluate(() => I18N.t("toast.saveFailed", { error: agentText("Invalid settings: daily_cap_hours must be a number of hours from 0 to 24, or null for no limit") })));
  assert.match(toast, /رفض الوكيل هذه الإعدادات: \u2068daily_cap_hours must be a number of hours/, "the agent's refusal in Arabic, its detail kept");
  assert.deepEqual(await p.faults(), []);
});

test("WebKitGTK: the schedule's times read HH:MM from left to right in every language", async () => {
  const p = await env.open({ fragment: "view=settings" });
  const { page } = p;
  const faults = [];
  const schedule = [{ days: 31, start_min: 390, end_min: 422 }, { days: 96, start_min: 1065, end_min: 0 }];
  for (const lang of ["en", "de", "ja", "ar"]) {
    await settingsIn(page, lang, { schedule });
    const fields = await page.evaluate(() =>
      [...document.querySelectorAll("#windows input[data-k]")].map((el) => ({ value: el.value, dir: getComputedStyle(el).direction, type: el.type })),
    );
    const want = ["06:30", "07:02", "17:45", "00:00"];
    fields.forEach((f, i) => {
      if (f.value !== want[i] || f.dir !== "ltr" || f.type !== "text") faults.push(`${lang} ${i}: ${JSON.stringify(f)}, want ${want[i]} left to right`);
    });
  }
  assert.deepEqual(faults, []);
});

// typed into the first window's From field; the minutes sent (undefined: nothing sent)
const TIME_CASES = [
  ["0630", 390, "06:30"],
  ["06:30", 390, "06:30"],
  ["630", 390, "06:30"],
  ["7", 420, "07:00"],
  ["2345", 1425, "23:45"],
  ["2500", undefined, "22:00"],
  ["6:7", undefined, "22:00"],
  ["12:60", undefined, "22:00"],
  ["six", undefined, "22:00"],
];

test("WebKitGTK: four digits typed into a time field give that time; a text that is no time is named and never sent", async () => {
  const p = await env.open({ fragment: "view=settings" });
  const { page } = p;
  const faults = [];
  for (const lang of ["en", "ar"]) {
    for (const [typed, sent, shown] of TIME_CASES) {
      const at = `${lang} "${typed}"`;
      await settingsIn(page, lang, { schedule: [{ days: 31, start_min: 1320, end_min: 420 }] });
      await typeInto(page, "#win-0-start", typed);
      if (sent !== undefined) {
        await page.waitForFunction(() => window.__sets.length > 0);
        const starts = await page.evaluate(() => window.__sets.map((s) => s.schedule[0].start_min));
        if (JSON.stringify(starts) !== JSON.stringify([sent])) faults.push(`${at}: sent ${JSON.stringify(starts)}`);
      } else {
        const sets = await setsAfterLaterChange(page);
        if (sets.some((s) => s.schedule[0].start_min !== 1320)) faults.push(`${at}: sent ${JSON.stringify(sets.map((s) => s.schedule[0].start_min))}`);
      }
      const after = await state(page, "#win-0-start", "win-0-start-note");
      if (after.value !== shown) faults.push(`${at}: shows "${after.value}"`);
      const expected = sent === undefined ? await page.evaluate((t) => I18N.t("controls.timeInvalid", { typed: t }), typed) : null;
      if (after.note !== expected) faults.push(`${at}: next to the field: ${JSON.stringify(after.note)}`);
    }
  }
  assert.deepEqual(faults, []);
  assert.deepEqual(await p.faults(), []);
});

// In Node, on a screenshot and the slider's box (window pixels): the thumb's place, as the
// end of the accent-coloured fill that does not touch the slider's own end.
function thumbX(shot, box) {
  const y = Math.round(box.top + box.height / 2);
  const blue = [];
  for (let x = Math.ceil(box.left) + 2; x < Math.floor(box.left + box.width) - 2; x++) {
    const [r, g, b] = shot.pixel(x, y);
    if (b > r + 60 && b > g + 30) blue.push(x);
  }
  if (blue.length === 0) return null;
  const [first, last] = [blue[0], blue[blue.length - 1]];
  return first <= box.left + 6 ? last : first;
}

test("WebKitGTK: a slider's value, thumb and fill follow the arrow key, left to right and right to left, light and dark", async () => {
  const p = await env.open({ fragment: "view=device", width: 1100, height: 800 });
  const { page } = p;
  await p.still();
  const faults = [];
  for (const lang of ["en", "ar"]) {
    for (const theme of ["light", "dark"]) {
      await page.evaluate(([c, t]) => {
        document.documentElement.setAttribute("data-theme", t);
        return applyLocale(c);
      }, [lang, theme]);
      await showScreen(page, "view=device");
      await page.evaluate(async () => {
        await demoInvoke("core", { method: "settings.set", params: { temp_cap_c: 73 } });
        await refresh();
        render({ force: true });
        document.getElementById("temp").scrollIntoView({ block: "center" });
      });
      const box = await page.evaluate(() => {
        const r = document.getElementById("temp").getBoundingClientRect();
        return { left: r.left, top: r.top, width: r.width, height: r.height };
      });
      const read = async () => ({ value: Number(await page.evaluate(() => document.getElementById("temp").value)), x: thumbX(await page.screenshot(), box) });
      await page.focus("#temp");
      const start = await read();
      for (const [key, sign] of [["ArrowRight", 1], ["ArrowLeft", -1]]) {
        const before = await read();
        for (let i = 0; i < 4; i++) await page.keyboard.press(key);
        await page.waitForFunction((v) => Number(document.getElementById("temp").value) !== v && document.getElementById("temp-out").textContent === document.getElementById("temp").value, before.value);
        const after = await read();
        const at = `${lang} ${theme} ${key}`;
        if (before.x === null || after.x === null) faults.push(`${at}: no thumb found (${before.x}, ${after.x})`);
        else if (Math.sign(after.x - before.x) !== sign) faults.push(`${at}: the thumb moved from ${before.x} to ${after.x}`);
        // The value grows towards the slider's high end: the right in a left-to-right page.
        const towardsHigh = lang === "ar" ? -sign : sign;
        if (Math.sign(after.value - before.value) !== towardsHigh) faults.push(`${at}: the value went from ${before.value} to ${after.value}`);
      }
      if (start.value !== 73) faults.push(`${lang} ${theme}: the slider started at ${start.value}`);
    }
  }
  assert.deepEqual(faults, []);
  assert.deepEqual(await p.faults(), []);
});
