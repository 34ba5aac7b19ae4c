"use strict";
// The main views without a browser: what Home, Device and Settings show from which record
// and when a section is left out; the update line; the Device view's limits form; and how a
// settings form is read back (on a jsdom document) onto a deep copy of the settings.
const test = require("node:test");
const assert = require("node:assert/strict");
const { JSDOM } = require("jsdom");
const fs = require("node:fs");
const path = require("node:path");
const { loadPage, markupText, EN, UI } = require("./support/page-vm.js");

const FILES = ["10-helpers.js", "15-agent-texts.js", "20-cards.js", "30-views.js", "35-setup.js", "36-enroll.js", "37-settings-forms.js"];
const page = loadPage({ files: FILES });
const t = (key, vars) => page.I18N.t(key, vars);

const text = markupText;
const hasT = (html, plain) => text(html).includes(plain);
// A value made in the page's script context, as a plain value of this one.
const plain = (v) => JSON.parse(JSON.stringify(v));

const SETTINGS = {
  mode: "scheduled",
  idle_minutes: 10,
  temp_cap_c: 80,
  power_pct: 90,
  never_on_battery: true,
  pause_in_fullscreen: false,
  schedule: [
    { days: 31, start_min: 1320, end_min: 420 },
    { days: 96, start_min: 600, end_min: 720 },
  ],
  daily_cap_hours: 8,
  paused_until_ms: 1234,
  benchmark_now: true,
  future_key: { nested: [1, 2] },
};
const snapWith = (more) => ({ signed_in: true, device_id: "dev_1", status: { connection: "connected" }, settings: SETTINGS, ...more });
const home = (snap, estimate) => page.homeHtml({ snap, now: 0, estimate });
const settingsView = (snap, more) =>
  page.settingsHtml({ snap, theme: "system", savedLocale: null, systemLocale: "en", autostart: "", buildInfo: null, devBuild: true, update: null, recoverOpen: false, recoverMsg: null, ...more });

test("Home: the daily-limit meter, or the link to Settings", () => {
  const rows = [
    [5400, 8, 19],
    [5400, "3", 50],
    [40000, 2, 100],
    [undefined, 4, 0],
    [null, 4, 0],
    [5400, 0, null],
    [5400, null, null],
    [5400, "none", null],
    [5400, -1, null],
  ];
  for (const [worked, cap, used] of rows) {
    const html = home(snapWith({ worked_today_s: worked, settings: { daily_cap_hours: cap } }), null);
    const label = JSON.stringify([worked, cap]);
    if (used === null) {
      assert.ok(!html.includes('role="progressbar"'), label);
      assert.match(html, /<button type="button" class="linklike" data-view="settings">Set one in Settings<\/button>/, label);
    } else {
      assert.ok(html.includes(`aria-valuenow="${used}"`) && html.includes(`data-w="${used}"`), label);
      assert.ok(hasT(html, t("home.today.capUsage", { ratio: used / 100, hours: Number(cap) })), label);
      assert.ok(!hasT(html, "Set one in Settings"), label);
    }
  }
});

test("Home: the estimate strip only with a loaded estimate; the bonus note above 1", () => {
  const s = snapWith({});
  for (const cache of [null, { err: "no estimate" }]) assert.ok(!hasT(home(s, cache), t("home.estimate.title")), JSON.stringify(cache));
  const rows = [
    [{ low_usd: "9", high_usd: "24.5", multiplier: 3 }, "home.estimate.noteBonus"],
    [{ low_usd: "9", high_usd: "24.5", multiplier: 1 }, "home.estimate.note"],
    [{ low_usd: "9", high_usd: "24.5" }, "home.estimate.note"],
    [{ low_usd: "9", high_usd: "24.5", multiplier: 0 }, "home.estimate.note"],
    [{ low_usd: "9", high_usd: "24.5", multiplier: "1.5" }, "home.estimate.noteBonus"],
  ];
  for (const [e, key] of rows) {
    const html = home(s, { ok: e });
    assert.ok(hasT(html, "\u2066$9.00\u2069 – \u2066$24.50\u2069"), JSON.stringify(e));
    assert.ok(hasT(html, t(key)), JSON.stringify(e));
    assert.ok(html.includes('data-view="earnings"'));
  }
});

test("Home: 'Last problem' only when not connected, whatever last_error holds", () => {
  const rows = [
    ["connected", "boom", false],
    ["offline", "boom <1>", true],
    ["connecting", "boom", true],
    [undefined, "boom", true],
    ["offline", "", false],
    ["offline", null, false],
  ];
  for (const [connection, lastError, shown] of rows) {
    const html = home(snapWith({ status: { connection, last_error: lastError } }), null);
    assert.equal(hasT(html, "Last problem:"), shown, JSON.stringify([connection, lastError]));
    if (shown) assert.ok(hasT(html, `Last problem: \u2068${lastError}\u2069`));
  }
});

test("Home: notices and the clock note first, then the hero; the hardware without a key row", () => {
  const html = home(snapWith({ key_storage: "tpm", status: { connection: "connected", notices: { paused_by: "user" }, clock_offset_s: 30 } }), null);
  assert.ok(html.indexOf('class="notices"') < html.indexOf('class="hero'));
  assert.ok(html.indexOf(t("clock.behind", { offset: t("clock.seconds", { n: 30 }) })) < html.indexOf('class="hero'));
  assert.ok(!hasT(html, t("hw.deviceKey")));
  assert.ok(hasT(html, t("home.mode", { mode: t("mode.scheduled") })));
});

test("Device: technical details, the key row, capped warning, schedule and daily limit", () => {
  const dv = (snap, device) => page.deviceHtml({ snap, now: 0, device });
  const base = { device_id: "dev_<1>", key_storage: "tpm", trust_ceiling: "capped", version: "0.2.1", status: { sandbox: "lpac", backend: "x" }, settings: SETTINGS };
  const html = dv(base, { ok: { name: "Box" } });
  for (const [label, value] of [
    [t("device.id"), "dev_<1>"],
    [t("hw.deviceKey"), t("device.keyTpm")],
    [t("device.trustCeiling"), "capped"],
    [t("device.sandbox"), "lpac"],
    [t("device.agentVersion"), "0.2.1"],
  ]) {
    assert.ok(hasT(html, `${label} ${value}`), label);
  }
  assert.ok(html.includes('<details id="tech-details"'));
  assert.ok(hasT(html, t("device.capped")));
  assert.ok(hasT(html, "TPM 2.0"), "the key row of the hardware list");
  assert.ok(hasT(html, t("device.dailyLimit", { hours: 8 })));
  assert.ok(hasT(html, t("device.scheduleSub", { mode: t("mode.scheduled") })));
  assert.ok(hasT(html, page.scheduleSummary(SETTINGS.schedule)[1]));
  for (const hook of ['data-control="pause"', 'data-control="resume"', 'data-link="devices"', 'data-view="settings"']) assert.ok(html.includes(hook), hook);

  const bare = dv({ status: {}, settings: { daily_cap_hours: 0, schedule: [] } }, null);
  assert.ok(hasT(bare, `${t("device.id")} ${t("device.notRegistered")}`));
  assert.ok(hasT(bare, `${t("hw.deviceKey")} ${t("device.keySoftware")}`));
  assert.ok(hasT(bare, `${t("device.trustCeiling")} —`));
  assert.ok(hasT(bare, `${t("device.sandbox")} ${t("device.notUsedYet")}`));
  assert.ok(!bare.includes('<span class="badge badge-ok">TPM 2.0') && !bare.includes(`badge-warn">${t("hw.keySoftware")}<`), "no key_storage member: no key row");
  assert.ok(hasT(bare, t("device.noWindows")) && hasT(bare, t("device.noDailyLimit")));
  assert.ok(hasT(bare, t("device.capped")), "no ceiling, no chip");
  assert.ok(hasT(bare, t("device.headPending")), "the device answer has not arrived");
  assert.ok(hasT(dv({ status: {} }, { err: "gone" }), t("device.relUnavailable")));
});

test("Device: the limits form shows the nearest allowed slider positions", () => {
  const html = page.limitsHtml({ temp_cap_c: 90, power_pct: 95, never_on_battery: true, pause_in_fullscreen: "yes" });
  assert.match(html, /<form id="controls"/);
  assert.match(html, /<output id="temp-out" for="temp">85<\/output>/);
  assert.match(html, /id="temp" name="temp_cap_c" min="65" max="85" step="1" value="85"/);
  assert.match(html, /id="power" name="power_pct" min="10" max="100" step="10" value="100"/);
  assert.match(html, /id="batt" name="never_on_battery" role="switch" aria-labelledby="batt-title" aria-describedby="batt-hint" checked>/);
  assert.match(html, /id="fs" name="pause_in_fullscreen" role="switch" aria-labelledby="fs-title" aria-describedby="fs-hint">/, "only true checks a switch");
  const empty = page.limitsHtml({});
  assert.match(empty, /<output id="temp-out" for="temp"><\/output>/);
  assert.match(empty, /step="1">/, "no value: the slider's own default position");
  assert.ok(hasT(page.limitsHtml(null), t("controls.none")));
  const rows = [
    [90, 65, 85, 1, 85],
    [40, 65, 85, 1, 65],
    [70.5, 65, 85, 1, 71],
    [95, 10, 100, 10, 100],
    [14, 10, 100, 10, 10],
    [15, 10, 100, 10, 20],
    ["80", 65, 85, 1, 80],
    [null, 65, 85, 1, null],
    ["abc", 65, 85, 1, null],
  ];
  for (const [v, min, max, step, want] of rows) assert.equal(page.sliderValue(v, min, max, step), want, JSON.stringify(v));
});

test("Settings: the account block by sign-in and registration", () => {
  const rows = [
    [{ signed_in: true, device_id: null }, ["enroll-reset", "signout"], false],
    [{ signed_in: true, device_id: "" }, ["enroll-reset", "signout"], false],
    [{ signed_in: true, device_id: "dev_1" }, ["signout"], false],
    [{ signed_in: false, device_id: null }, [], true],
    [{}, [], true],
  ];
  for (const [s, idsShown, signInButton] of rows) {
    const html = settingsView({ ...s, settings: SETTINGS });
    for (const id of ["enroll-reset", "signout"]) assert.equal(html.includes(`id="${id}"`), idsShown.includes(id), `${JSON.stringify(s)} ${id}`);
    assert.equal(html.includes('data-go-onboard="signin"'), signInButton, JSON.stringify(s));
    assert.ok(hasT(html, t(s.signed_in ? "settings.account.signedIn" : "settings.account.notSignedIn")));
    assert.ok(html.includes('data-link="dashboard"'));
  }
});

test("Settings: recovery block, consent row, build badge, remove field and the theme buttons", () => {
  const s = snapWith({ hw_consent: "refused", version: "1.2" });
  const closed = settingsView(s);
  assert.ok(closed.includes('id="recover-start"') && !closed.includes('id="recover-code"'));
  const open = settingsView(s, { recoverOpen: true });
  assert.match(open, /<input type="text" id="recover-code" class="ltr" dir="ltr" data-keep autocomplete="off" spellcheck="false"/);
  assert.ok(open.includes('id="recover-send"'));
  for (const msg of ["Signed <ok>", ""]) {
    const answered = settingsView(s, { recoverOpen: true, recoverMsg: msg });
    assert.ok(!answered.includes('id="recover-code"') && !answered.includes('id="recover-start"'), "only the message from then on");
    assert.match(answered, /note-info" role="status">/);
    if (msg) assert.ok(hasT(answered, msg));
  }
  assert.ok(hasT(closed, `${t("consent.title")} ${t("settings.privacy.consentRefused")}`));
  assert.ok(hasT(settingsView(snapWith({ hw_consent: "x" })), `${t("consent.title")} ${t("settings.privacy.consentNone")}`));
  assert.ok(closed.includes(`title="${t("common.devBuildTitle")}">DEV BUILD</span>`));
  const release = settingsView(s, { devBuild: false, buildInfo: { channel: "stable" } });
  assert.ok(hasT(release, `${t("settings.about.build")} ${t("settings.about.release")}`));
  assert.ok(hasT(release, `${t("settings.about.channel")} stable`));
  assert.ok(hasT(closed, `${t("settings.about.channel")} —`));
  assert.ok(hasT(closed, `${t("device.agentVersion")} 1.2`));
  // The program's own version stands beside the agent's.
  assert.ok(hasT(settingsView(s, { buildInfo: { channel: "release", version: "0.3.0" } }), `${t("settings.about.appVersion")} 0.3.0 ${t("device.agentVersion")} 1.2`));
  assert.ok(hasT(closed, `${t("settings.about.appVersion")} — ${t("device.agentVersion")} 1.2`));
  assert.match(closed, /<input type="text" id="remove-confirm" class="narrow ltr" dir="ltr" data-keep autocomplete="off"/);
  assert.ok(hasT(closed, "Type REMOVE to confirm"));
  assert.match(closed, /data-theme-set="system" aria-pressed="true"/);
  assert.match(settingsView(s, { theme: "dark" }), /data-theme-set="dark" aria-pressed="true"/);
  assert.ok(hasT(settingsView({ signed_in: true }), t("controls.none")), "no settings record: no form");
  assert.ok(!settingsView({ signed_in: true }).includes('id="controls"'));
});

test("updateHtml: nothing, checking, the error as it is, available, up to date", () => {
  assert.equal(page.updateHtml(null), "");
  assert.equal(page.updateHtml("checking"), t("update.checking"));
  assert.equal(page.updateHtml({ err: "fetch failed: <tls>" }), '<span dir="auto">fetch failed: &lt;tls&gt;</span>');
  const available = page.updateHtml({ ok: { available: true, version: "1.4.0" } });
  assert.ok(hasT(available, t("update.available", { version: "1.4.0" })));
  assert.match(available, /id="install-update" class="btn btn-sm btn-primary"/);
  for (const ok of [{ available: false }, {}, null, { available: "yes" }]) assert.equal(page.updateHtml({ ok }), page.tx("update.upToDate"));
  const installing = page.updateHtml({ ok: { available: true, version: "1.4.0" }, installing: true });
  assert.match(installing, new RegExp(`^<span>${page.tx("update.installing", { version: "1.4.0" })}</span>`));
  assert.match(installing, /id="install-update" class="btn btn-sm btn-primary" disabled>/);
});

test("updateHtml: the release notes of an available update, escaped and kept on their lines", () => {
  const notes = "Faster start-up.\n<script>x</script> & more";
  const html = page.updateHtml({ ok: { available: true, version: "1.4.0", notes } });
  assert.ok(hasT(html, t("update.notesTitle")));
  assert.ok(html.includes('<span dir="auto" class="update-notes-text">Faster start-up.\n&lt;script&gt;x&lt;/script&gt; &amp; more</span>'));
  assert.ok(!html.includes("<script>"));
  // No notes, empty notes, or notes that are no text: the line alone.
  for (const none of [null, "", "  ", 7, { text: "x" }]) {
    const line = page.updateHtml({ ok: { available: true, version: "1.4.0", notes: none } });
    assert.ok(!line.includes("update-notes"), JSON.stringify(none));
  }
});

test("the loading and agent-down screens", () => {
  const loading = page.loadingHtml();
  assert.match(loading, /class="skeleton" role="progressbar" aria-busy="true" aria-label="Loading…"/);
  assert.equal((loading.match(/class="sk /g) || []).length, 3);
  assert.ok(hasT(loading, t("loading.starting")));
  const down = page.agentDownHtml("pipe <gone>");
  assert.ok(down.includes('<pre class="err-box">pipe &lt;gone&gt;</pre>'));
  assert.ok(down.includes('id="start-core"'));
  assert.ok(!hasT(down, t("agentDown.failed")));
  // After a failed start: the page's sentence, then the start's text in place of the request's.
  const failed = page.agentDownHtml("pipe <gone>", "did not start: cannot use <the data folder>");
  assert.ok(hasT(failed, t("agentDown.failed")));
  assert.ok(failed.includes('<pre class="err-box" dir="auto">did not start: cannot use &lt;the data folder&gt;</pre>'));
  assert.ok(!failed.includes("pipe"));
  assert.ok(failed.indexOf(t("agentDown.failed")) < failed.indexOf("did not start"));
});

// ---- Reading the forms -----------------------------------------------------------------

function formOf(html) {
  const dom = new JSDOM(`<!doctype html><body>${html}</body>`);
  return dom.window.document.getElementById("controls");
}

test("readControls: a deep copy of the settings with the controls' values", () => {
  const form = formOf(page.controlsHtml(SETTINGS));
  const copy = page.readControls(form, SETTINGS);
  assert.deepEqual(plain(copy), plain(SETTINGS), "an untouched form reads back the record");
  assert.notEqual(copy.future_key, SETTINGS.future_key, "a deep copy");
  copy.future_key.nested.push(3);
  assert.deepEqual(SETTINGS.future_key.nested, [1, 2]);

  form.querySelector('input[value="always_on"]').checked = true;
  form.querySelector("#idle").value = "20";
  form.querySelector("#cap").value = "  ";
  const rows = form.querySelectorAll(".window-row");
  rows[1].querySelector('input[data-day="2"]').checked = true;
  rows[1].querySelector('input[data-k="end"]').value = ""; // a cleared time: the time in force
  rows[0].querySelector('input[data-k="start"]').value = "06:30";
  const read = plain(page.readControls(form, SETTINGS));
  assert.equal(read.mode, "always_on");
  assert.equal(read.idle_minutes, 20);
  assert.equal(read.daily_cap_hours, null, "a cleared limit is null");
  assert.deepEqual(read.schedule, [
    { days: 31, start_min: 390, end_min: 420 },
    { days: 100, start_min: 600, end_min: 720 },
  ]);
  for (const key of ["temp_cap_c", "power_pct", "never_on_battery", "pause_in_fullscreen", "paused_until_ms", "benchmark_now", "future_key"]) {
    assert.deepEqual(read[key], SETTINGS[key], key);
  }
  // A typed text the page cannot take leaves the value in force; the others are read.
  const cases = [["30", SETTINGS.daily_cap_hours], ["0", SETTINGS.daily_cap_hours], ["1,25", SETTINGS.daily_cap_hours], ["1,5", SETTINGS.daily_cap_hours], ["abc", SETTINGS.daily_cap_hours], ["1.5", 1.5], [" 24 ", 24], ["\u0661\u066b\u0665", 1.5], [".5", 0.5]];
  for (const [typed, read] of cases) {
    form.querySelector("#cap").value = typed;
    assert.equal(page.readControls(form, SETTINGS).daily_cap_hours, read, typed);
  }
  rows[0].querySelector('input[data-k="start"]').value = "25:00";
  rows[1].querySelector('input[data-k="end"]').value = "0630";
  assert.deepEqual(plain(page.readControls(form, SETTINGS).schedule).map((w) => [w.start_min, w.end_min]), [[SETTINGS.schedule[0].start_min, 420], [600, 390]]);
});

test("readControls: the limits form sends the schedule back unchanged", () => {
  const settings = { ...SETTINGS, temp_cap_c: 90, schedule: [{ days: 5, start_min: 1, end_min: 2, extra: "kept" }] };
  const form = formOf(page.limitsHtml(settings));
  form.querySelector("#batt").checked = false;
  const read = plain(page.readControls(form, settings));
  assert.deepEqual(read.schedule, settings.schedule);
  assert.equal(read.never_on_battery, false);
  assert.equal(read.temp_cap_c, 85, "a stored 90 goes back as the slider shows it");
  assert.equal(read.power_pct, 90);
  assert.equal(read.mode, "scheduled");
  assert.equal(read.idle_minutes, 10);
});

test("time windows: added with 31, 1320 and 420; removed by index", () => {
  assert.deepEqual(plain(page.withWindowAdded({ schedule: [] }).schedule), [{ days: 31, start_min: 1320, end_min: 420 }]);
  assert.deepEqual(plain(page.withWindowAdded({ mode: "x" })), { mode: "x", schedule: [{ days: 31, start_min: 1320, end_min: 420 }] });
  assert.deepEqual(page.withWindowAdded(SETTINGS).schedule.length, 3);
  assert.deepEqual(plain(page.withWindowRemoved(SETTINGS, 0).schedule), [SETTINGS.schedule[1]]);
  assert.deepEqual(plain(page.withWindowRemoved(SETTINGS, 5).schedule), SETTINGS.schedule);
  assert.equal(SETTINGS.schedule.length, 2, "the record itself is untouched");
});

// Every percentage the page shows is written by the web view's number format, so one
// language writes them all alike: "80 %" beside the slider as in the hints in French and
// German, "%80" in Turkish.
test("percentages: one form per language, the number format's, on the slider, in the hints and in the bonus", () => {
  const faults = [];
  // The texts with every character kept, the no-break spaces of a number format included.
  const exact = (html) => html.replace(/<[^>]*>/g, "").replace(/&#39;/g, "'").replace(/&quot;/g, '"').replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&");
  try {
    for (const { code } of page.I18N.LOCALES) {
      const catalogue = JSON.parse(fs.readFileSync(path.join(UI, "locales", `${code}.json`), "utf8"));
      page.I18N.use(code, catalogue, EN);
      const nf = (share, opts) => new Intl.NumberFormat(`${code}-u-nu-latn`, { style: "percent", maximumFractionDigits: 0, ...opts }).format(share);
      const shown = [
        ["slider and battery hint", exact(page.limitsHtml({ power_pct: 80, never_on_battery: true })), [nf(0.8), nf(0.3)]],
        ["battery-low hero", page.heroState({ status: { connection: "connected", decision: { state: "pause", reason: "battery_low" } } }, 0).sub, [nf(0.3)]],
        ["bonus", exact(page.reliabilityHtml({ tier: "stable", benefits: { bonus_pct: 12.5 } })), [nf(0.125, { maximumFractionDigits: 2, signDisplay: "exceptZero" })]],
      ];
      for (const [where, got, wanted] of shown) {
        for (const w of wanted) if (!got.includes(w)) faults.push(`${code} ${where}: ${JSON.stringify(w)} not in ${JSON.stringify(got)}`);
      }
    }
  } finally {
    page.I18N.use("en", EN, EN);
  }
  assert.deepEqual(faults, []);
});
