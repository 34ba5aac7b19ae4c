"use strict";
// What people type into the settings forms, typed in WebKitGTK with real key events or
// pasted from the desktop's clipboard: the daily limit in each language's decimal style,
// times of the schedule the 24-hour and the 12-hour way, and what the page says when it
// cannot take a value (a value the page cannot read is never sent), in the language the
// page has when it shows it; the Enter and Escape keys in the recovery code field; and the
// arrow keys on a slider, in both directions of writing.
const test = require("node:test");
const assert = require("node:assert/strict");
const { showScreen } = require("../browser/support/harness.js");
const { sharedWebKit } = require("./support/webkit.js");

const env = sharedWebKit(test);

// From now on the params of every call of the agent method `method` that the page sends
// are recorded in window[list].
const recordCalls = (page, method, list) =>
  page.evaluate(
    ([m, k]) => {
      const inner = previewBackend;
      window[k] = [];
      previewBackend = {
        config: inner.config,
        invoke(command, args) {
          if (command === "core" && args.method === m) window[k].push(JSON.parse(JSON.stringify(args.params)));
          return inner.invoke(command, args);
        },
      };
    },
    [method, list],
  );

// The Settings view in `lang`, with the stored settings changed by `settings`, and every
// settings.set the page sends from then on recorded in window.__sets.
async function settingsIn(page, lang, settings) {
  await page.evaluate((c) => applyLocale(c), lang);
  await showScreen(page, "view=settings");
  await page.evaluate((s) => demoInvoke("core", { method: "settings.set", params: s }), settings);
  await recordCalls(page, "settings.set", "__sets");
  await page.evaluate(async () => {
    await refresh();
    render({ force: true });
  });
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
  ["ja", "２．５", 2.5, "2.5"],
  ["ja", "１２", 12, "12"],
  ["de", "１，５", 1.5, "1,5"],
  ["ja", "２．２５", undefined, "2.5"],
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

// language, field, how it is entered (typed key by key or pasted), the text, the minutes
// sent (undefined: nothing sent) and what the field shows afterwards. The window in force
// runs from 22:00 to 07:00.
const CLOCK_CASES = [
  ["en", "end", "type", "9:45 PM", 1305, "21:45"],
  ["en", "end", "paste", "9:45 PM", 1305, "21:45"],
  ["en", "start", "type", "12:15 AM", 15, "00:15"],
  ["en", "start", "type", "12:15 pm", 735, "12:15"],
  ["en", "end", "type", "9:45 p.m.", 1305, "21:45"],
  ["en", "end", "type", "13:00 PM", undefined, "07:00"],
  ["en", "end", "type", "9:45 PMX", undefined, "07:00"],
  ["de", "end", "type", "6:30 PM", 1110, "18:30"],
  ["de", "end", "paste", "6:30 PM", 1110, "18:30"],
  ["de", "end", "type", "", undefined, "07:00"],
  ["fr", "start", "type", "21 h 45", 1305, "21:45"],
  ["fr", "end", "paste", "12:15 AM", 15, "00:15"],
  ["es", "end", "type", "9:45 p. m.", 1305, "21:45"],
  ["ja", "end", "type", "午後9:45", 1305, "21:45"],
  ["ja", "start", "type", "午前0:30", 30, "00:30"],
  ["ja", "end", "type", "１８：３０", 1110, "18:30"],
  ["ja", "start", "paste", "午後９時４５分", 1305, "21:45"],
  ["zh-CN", "end", "type", "下午9:45", 1305, "21:45"],
  ["ko", "end", "type", "오후 9:45", 1305, "21:45"],
  ["ar", "end", "type", "٩:٤٥ م", 1305, "21:45"],
  ["ar", "start", "type", "9:45 ص", 585, "09:45"],
  ["ar", "start", "type", "", undefined, "22:00"],
];

test("WebKitGTK: a time typed or pasted the 12-hour way, with full-width digits or in another language's form is saved as that time; a cleared one is named", async () => {
  const p = await env.open({ fragment: "view=settings" });
  const { page } = p;
  const faults = [];
  for (const [lang, k, how, text, sent, shown] of CLOCK_CASES) {
    const at = `${lang} ${k} ${how} "${text}"`;
    const sel = `#win-0-${k}`;
    await settingsIn(page, lang, { schedule: [{ days: 31, start_min: 1320, end_min: 420 }] });
    await page.evaluate(() => {
      document.getElementById("toast").textContent = "";
    });
    if (how === "paste") {
      await page.focus(sel);
      await page.evaluate((s) => document.querySelector(s).select(), sel);
      await page.clipboard(text);
      await page.keyboard.press("ctrl+v");
      await page.keyboard.press("Tab");
    } else {
      await typeInto(page, sel, text);
    }
    // The field was committed with the Tab key; a save it started has been sent once the
    // save timer is gone.
    await page.waitForFunction(() => saveTimer === null);
    const got = await page.evaluate((m) => window.__sets.map((s) => s.schedule[0][m]), `${k}_min`);
    if (JSON.stringify(got) !== JSON.stringify(sent === undefined ? [] : [sent])) faults.push(`${at}: sent ${JSON.stringify(got)}, want ${sent}`);
    else if (sent !== undefined) {
      await page.waitForFunction(() => document.getElementById("toast").textContent !== "");
      const toast = await page.evaluate(() => document.getElementById("toast").textContent);
      if (toast !== (await page.evaluate(() => I18N.t("toast.saved")))) faults.push(`${at}: the toast says ${JSON.stringify(toast)}`);
    }
    const after = await state(page, sel, `win-0-${k}-note`);
    if (after.value !== shown) faults.push(`${at}: shows "${after.value}", want "${shown}"`);
    const expected = sent !== undefined ? null : await page.evaluate((t) => (t === "" ? I18N.t("controls.timeMissing") : I18N.t("controls.timeInvalid", { typed: t })), text);
    if (after.note !== expected) faults.push(`${at}: next to the field: ${JSON.stringify(after.note)}, want ${JSON.stringify(expected)}`);
    if (sent === undefined && (after.invalid !== "true" || after.described !== `win-0-${k}-note`)) faults.push(`${at}: the field is not marked: ${JSON.stringify(after)}`);
  }
  assert.deepEqual(faults, []);
  assert.deepEqual(await p.faults(), []);
});

test("WebKitGTK: every time the engine itself writes the 12-hour way, in each of the 12 languages, reads back as that time", async () => {
  const p = await env.open({ fragment: "view=settings" });
  const faults = await p.page.evaluate(() => {
    const out = [];
    for (const { code } of I18N.LOCALES) {
      for (const hourCycle of ["h12", "h11"]) {
        const format = new Intl.DateTimeFormat(code, { hour: "numeric", minute: "2-digit", hourCycle, timeZone: "UTC" });
        for (const minutes of [0, 5, 30, 585, 719, 720, 735, 1110, 1305, 1439]) {
          const text = format.format(new Date(Date.UTC(2024, 0, 1, 0, minutes)));
          if (typedTime(text) !== minutes) out.push(`${code} ${hourCycle} ${JSON.stringify(text)}: ${typedTime(text)}, want ${minutes}`);
        }
      }
    }
    return out;
  });
  assert.deepEqual(faults, []);
});

// the language a note is written in, the language chosen next, and the fields given a
// text the page cannot take (the empty text: the field cleared)
const NOTE_CASES = [
  ["de", "en", [["#cap", "abc"]]],
  ["ja", "fr", [["#win-0-start", "six"], ["#win-0-end", ""], ["#cap", "30"]]],
  ["de", "ar", [["#cap", "1,25"], ["#win-0-end", "25:00"]]],
];

test("WebKitGTK: a field's note is drawn again in the language chosen after it, and reads right to left in Arabic", async () => {
  const p = await env.open({ fragment: "view=settings" });
  const { page } = p;
  const faults = [];
  for (const [from, to, fields] of NOTE_CASES) {
    await settingsIn(page, from, { daily_cap_hours: 2.5, schedule: [{ days: 31, start_min: 1320, end_min: 420 }] });
    const noteId = (sel) => `${sel.slice(1)}-note`;
    const before = {};
    for (const [sel, text] of fields) {
      await typeInto(page, sel, text);
      await page.waitForFunction((id) => document.getElementById(id) !== null, noteId(sel));
      before[sel] = (await state(page, sel, noteId(sel))).note;
    }
    await page.evaluate((c) => chooseLocale(c), to);
    await page.waitForFunction((c) => document.documentElement.lang === c, to);
    for (const [sel, text] of fields) {
      const at = `${from} to ${to} ${sel} "${text}"`;
      const want = await page.evaluate(([s, t]) => {
        if (s === "#cap") return I18N.t("controls.capInvalid", { typed: t, min: 0.5, max: 24, step: 0.5 });
        return t === "" ? I18N.t("controls.timeMissing") : I18N.t("controls.timeInvalid", { typed: t });
      }, [sel, text]);
      const after = await state(page, sel, noteId(sel));
      if (after.note !== want) faults.push(`${at}: the note reads ${JSON.stringify(after.note)}, want ${JSON.stringify(want)}`);
      if (after.note === before[sel]) faults.push(`${at}: the note kept its language`);
      if (after.invalid !== "true" || after.described !== noteId(sel)) faults.push(`${at}: the field is no longer marked: ${JSON.stringify(after)}`);
      // Where the sentence ends on the screen: its full stop at the reading's far end.
      const ends = await page.evaluate((id) => {
        const span = document.querySelector(`#${id} span`);
        const node = span.firstChild;
        const box = (i) => {
          const r = document.createRange();
          r.setStart(node, i);
          r.setEnd(node, i + 1);
          return r.getBoundingClientRect();
        };
        const last = box(node.length - 1);
        const first = box(0);
        return { dir: getComputedStyle(span).direction, stopLeft: last.left, firstLeft: first.left, lines: Math.round((last.top - first.top) / first.height) };
      }, noteId(sel));
      const rtl = to === "ar";
      if (ends.dir !== (rtl ? "rtl" : "ltr")) faults.push(`${at}: the note is laid out ${ends.dir}`);
      if (ends.lines === 0 && (rtl ? ends.stopLeft > ends.firstLeft : ends.stopLeft < ends.firstLeft)) faults.push(`${at}: the full stop stands at the wrong end: ${JSON.stringify(ends)}`);
    }
  }
  assert.deepEqual(faults, []);
  assert.deepEqual(await p.faults(), []);
});

test("WebKitGTK: the recovery code field sends its code with Enter, exactly as typed, and Escape closes it without sending", async () => {
  const p = await env.open({ fragment: "view=settings" });
  const { page } = p;
  await recordCalls(page, "recovery.prove", "__proofs");
  await page.click("#recover-start");
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === "recover-code");
  await page.keyboard.type(" AB12-cd34");
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => document.getElementById("recover-code") === null);
  assert.deepEqual(
    await page.evaluate(() => [document.activeElement.id, document.activeElement.matches(":focus-visible")]),
    ["recover-start", true],
    "the focus, with its ring, goes back to the button that opened the field",
  );

  // Opened again with the keyboard: an empty field, and Enter sends what is typed now.
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === "recover-code");
  assert.equal(await page.evaluate(() => document.getElementById("recover-code").value), "", "the code typed before Escape is gone");
  await page.keyboard.type(" EF56 gh78 ");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("recover-code") === null && document.querySelector(".sub-block .note") !== null);
  assert.deepEqual(await page.evaluate(() => window.__proofs), [{ code: " EF56 gh78 " }]);
  // The agent's answer, in the page's language (the language an earlier test left chosen).
  const signed = await page.evaluate(() => I18N.t("agentText.recoverySigned"));
  assert.notEqual(signed, "agentText.recoverySigned");
  assert.equal(await page.evaluate(() => document.querySelector(".sub-block .note").textContent), signed);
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
