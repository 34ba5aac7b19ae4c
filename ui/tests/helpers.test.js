"use strict";
// The display helpers without a document: escaping, money, durations, schedule texts,
// icons, the hero state and its button, the pilot rule.
const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage } = require("./support/page-vm.js");

const page = loadPage();
const t = (key, vars) => page.I18N.t(key, vars);

test("esc escapes the five markup characters and shows nothing for null or a missing value", () => {
  assert.equal(page.esc(`<a href="x">Tom & 'Jerry'</a>`), "&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;");
  assert.equal(page.esc(null), "");
  assert.equal(page.esc(undefined), "");
  assert.equal(page.esc(0), "0");
  assert.equal(page.esc(false), "false");
  // A catalogue text is escaped too, values included.
  assert.equal(page.tx("home.lastProblem", { error: "<script>" }), "Last problem: &lt;script&gt;");
});

test("usd: the money table", () => {
  const rows = [
    ["0", "$0.00"],
    ["12.345678901", "$12.35"],
    ["1234567.895", "$1,234,567.90"],
    ["-1234.5", "-$1,234.50"],
    ["0.01", "$0.01"],
    ["0.005", "$0.0050"],
    ["0.00994999", "$0.0099"],
    ["0.009999999", "$0.0100"],
    ["0.00005", "$0.0001"],
    ["0.0000499", "$0.0000"],
    ["-0.00000001", "-$0.0000"],
    ["-0", "$0.00"],
    ["-0.0", "$0.00"],
    ["999.995", "$1,000.00"],
    ["-0.005", "-$0.0050"],
    ["123456789012345678901234567890.125", "$123,456,789,012,345,678,901,234,567,890.13"],
  ];
  for (const [amount, shown] of rows) assert.equal(page.usd(amount), shown, amount);
  const none = ["01", "1.", ".5", "+1", "1e3", " 1", "1 ", "0.1234567891", "", "-", "1,000", "١", 12, null, undefined, true, {}, ["1"]];
  for (const v of none) {
    assert.equal(page.usd(v), "—", JSON.stringify(v));
    assert.equal(page.nanos(v), null, JSON.stringify(v));
  }
});

test("nanos, fromNanos and sumUsd are exact beyond 2^53 nano-dollars", () => {
  assert.equal(page.nanos("1.5"), 1500000000n);
  assert.equal(page.nanos("-0.000000001"), -1n);
  assert.equal(page.fromNanos(1500000000n), "1.500000000");
  assert.equal(page.fromNanos(-1n), "-0.000000001");
  assert.equal(page.fromNanos(0n), "0.000000000");
  // 2^53 nano-dollars is about 9 million dollars: these sums lose cents as doubles.
  assert.equal(page.sumUsd("9007199.254740993", "0.000000001"), "9007199.254740994");
  assert.equal(page.sumUsd("12345678901234.123456789", "87654321098765.876543211"), "100000000000000.000000000");
  assert.equal(page.usd(page.sumUsd("9007199.254740993", "0.000000001")), "$9,007,199.25");
  // Values that are no amounts are skipped; with none the sum is zero.
  assert.equal(page.sumUsd(undefined, undefined), "0.000000000");
  assert.equal(page.usd(page.sumUsd(undefined, null)), "$0.00");
  assert.equal(page.sumUsd("1", 2, "x", "0.5"), "1.500000000");
  assert.equal(page.sumUsd("-1", "0.25"), "-0.750000000");
  assert.equal(page.sumUsd(), "0.000000000");
});

test("duration: minutes, or hours and two-digit minutes", () => {
  const rows = [
    [5400, "1 h 30 min"],
    [3600, "1 h 00 min"],
    [59, "0 min"],
    [0, "0 min"],
    [3599, "59 min"],
    [86399, "23 h 59 min"],
    ["600", "10 min"],
    [null, "0 min"],
    [undefined, "—"],
    [-1, "—"],
    ["abc", "—"],
    [{}, "—"],
  ];
  for (const [s, shown] of rows) assert.equal(page.duration(s), shown, String(s));
});

test("hhmm and daysText", () => {
  assert.equal(page.hhmm(1320), "22:00");
  assert.equal(page.hhmm(420), "07:00");
  assert.equal(page.hhmm(0), "00:00");
  assert.equal(page.hhmm(61), "01:01");
  assert.equal(page.hhmm("x"), "00:00");
  const days = [
    [127, t("schedule.everyDay")],
    [31, t("schedule.weekdays")],
    [96, t("schedule.weekends")],
    [0, t("schedule.noDays")],
    [65, "Mon and Sun"],
    [128, t("schedule.noDays")],
    [255, t("schedule.everyDay")],
    [5, "Mon and Wed"],
    [7, "Mon, Tue, and Wed"],
    [null, t("schedule.noDays")],
  ];
  for (const [mask, shown] of days) assert.equal(page.daysText(mask), shown, String(mask));
});

test("scheduleSummary: one text per window, unset minutes as 00:00", () => {
  assert.deepEqual(
    [...page.scheduleSummary([{ days: 31, start_min: 1320, end_min: 420 }, { days: 96 }, null])],
    [
      t("schedule.window", { days: t("schedule.weekdays"), start: "22:00", end: "07:00" }),
      t("schedule.window", { days: t("schedule.weekends"), start: "00:00", end: "00:00" }),
      t("schedule.window", { days: t("schedule.noDays"), start: "00:00", end: "00:00" }),
    ],
  );
  assert.deepEqual([...page.scheduleSummary(undefined)], []);
  assert.deepEqual([...page.scheduleSummary("x")], []);
});

// typed, minutes after midnight (null: no time)
const TYPED_TIMES = [
  ["06:30", 390], ["6:30", 390], ["0630", 390], ["630", 390], ["7", 420], ["18.30", 1110], ["7h45", 465],
  ["21 h 45", 1305], ["21h", 1260], ["23:59", 1439], ["0:00", 0], [" 06:30 ", 390],
  ["9:45 PM", 1305], ["9:45 pm", 1305], ["9:45PM", 1305], ["9:45 p.m.", 1305], ["9:45 P.M.", 1305], ["9 pm", 1260],
  ["9:45 p. m.", 1305], ["9:45\u00a0p.\u00a0m.", 1305], ["9:45\u202fPM", 1305], ["9.45 PM", 1305], ["PM 9:45", 1305],
  ["12:15 AM", 15], ["12 am", 0], ["12:15 PM", 735], ["12 noon", null], ["0:30 PM", 750], ["11:59 PM", 1439],
  ["午後9:45", 1305], ["午前0:30", 30], ["午後0時15分", 735], ["午後9時", 1260], ["下午9:45", 1305], ["上午9:45", 585],
  ["下午9点45分", 1305], ["9时45分", 585], ["오후 9:45", 1305], ["오전 12:05", 5], ["오후 9시 45분", 1305],
  ["ÖS 9:45", 1305], ["öö 9:45", 585], ["9:45 م", 1305], ["9:45 ص", 585], ["\u200f9:45 \u0645", 1305], ["9:45 مساءً", 1305], ["9:45 صباحًا", 585],
  ["9:45 pm", 1305], ["9:45 अपराह्न", 1305],
  ["\u0669:\u0664\u0665 \u0645", 1305], ["\u06f1\u06f8:\u06f3\u06f0", 1110], ["\u0967\u096e:\u0969\u0966", 1110],
  ["\uff11\uff18\uff1a\uff13\uff10", 1110], ["\uff10\uff16\uff13\uff10", 390], ["\u5348\u5f8c\uff19\uff1a\uff14\uff15", 1305], ["\uff19\uff1a\uff14\uff15\u3000\uff30\uff2d", 1305],
  ["", null], ["   ", null], ["24:00", null], ["2500", null], ["12:60", null], ["6:7", null], ["six", null], ["-3", null],
  ["13:00 PM", null], ["9:45 PMX", null], ["9:45 AM PM", null], ["AM", null], ["9:45 a", null], ["12345", null],
  ["9::45", null], ["9:45:00", null], ["1e3", null], ["9,45", null], [null, null], [undefined, null],
];

test("typedTime: 24-hour and 12-hour times in the forms of the page's languages and scripts", () => {
  const faults = TYPED_TIMES.filter(([typed, minutes]) => page.typedTime(typed) !== minutes).map(([typed, minutes]) => `${JSON.stringify(typed)}: ${page.typedTime(typed)}, want ${minutes}`);
  assert.deepEqual(faults, []);
  // A text of any length is read whole, never cut, and read at once.
  assert.equal(page.typedTime(`${"9".repeat(100000)}:45 PM`), null);
  assert.equal(page.typedTime(`${" ".repeat(100000)}9:45 PM`), 1305);
});

test("typedTime reads back every 12-hour time that the engine writes in each of the 12 languages", () => {
  const faults = [];
  for (const { code } of page.I18N.LOCALES) {
    for (const hourCycle of ["h12", "h11"]) {
      const format = new Intl.DateTimeFormat(code, { hour: "numeric", minute: "2-digit", hourCycle, timeZone: "UTC" });
      for (let minutes = 0; minutes < 1440; minutes += 15) {
        const text = format.format(new Date(Date.UTC(2024, 0, 1, 0, minutes)));
        if (page.typedTime(text) !== minutes) faults.push(`${code} ${hourCycle} ${JSON.stringify(text)}: ${page.typedTime(text)}`);
      }
    }
  }
  assert.deepEqual(faults, []);
});

// language, typed, daily limit read ({value}) or null (refused)
const TYPED_CAPS = [
  ["en", "1.5", { value: 1.5 }], ["en", "", { value: null }], ["en", "1,5", null], ["de", "1,5", { value: 1.5 }], ["de", "1.5", { value: 1.5 }],
  ["ja", "\uff12\uff0e\uff15", { value: 2.5 }], ["zh-CN", "\uff11\uff12", { value: 12 }], ["de", "\uff11\uff0c\uff15", { value: 1.5 }],
  ["ar", "\u0662\u066b\u0665", { value: 2.5 }], ["ar", "\u200f2.5\u200f", { value: 2.5 }], ["hi", "\u0968.\u096b", { value: 2.5 }], ["ja", "\uff12\uff0e\uff12\uff15", null],
  ["ja", "\uff0d\uff13", null], ["en", "24.5", null], ["en", "0", null], ["en", "abc", null],
];

test("typedCap: the language's decimal mark, the full stop, and digits of other scripts and widths", () => {
  const faults = [];
  for (const [lang, typed, read] of TYPED_CAPS) {
    const p = lang === "en" ? page : loadPage({ locale: lang, catalogue: {} });
    const got = p.typedCap(typed);
    if (JSON.stringify(got) !== JSON.stringify(read)) faults.push(`${lang} ${JSON.stringify(typed)}: ${JSON.stringify(got)}`);
  }
  assert.deepEqual(faults, []);
});

test("n0 and modeLabel", () => {
  const rows = [
    [null, null],
    [undefined, null],
    ["", null],
    ["12", 12],
    [3.5, 3.5],
    [Infinity, null],
    ["abc", null],
    [true, 1],
  ];
  for (const [v, out] of rows) assert.equal(page.n0(v), out, String(v));
  assert.equal(page.modeLabel("idle_only"), t("mode.idleOnly"));
  assert.equal(page.modeLabel("always_on"), t("mode.alwaysOn"));
  assert.equal(page.modeLabel("constructor"), "—");
  assert.equal(page.modeLabel(null), "—");
});

test("icon: 34 stroke drawings; an unknown name draws an empty path", () => {
  const names = Object.keys(page.ICONS);
  assert.equal(names.length, 34);
  for (const name of ["home", "wallet", "device", "settings", "hourglass", "sparkle", "globe", "wifiOff", "shieldCheck"]) {
    assert.ok(names.includes(name), name);
  }
  for (const name of names) assert.match(page.ICONS[name], /^M[0-9MmLlHhVvAaCcSsZz .,-]+$/, name);
  assert.equal(
    page.icon("check", "big"),
    `<svg class="i i-check big" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="${page.ICONS.check}"/></svg>`,
  );
  assert.match(page.icon("toString"), /<path d=""\/>/);
  assert.match(page.icon('"><script>'), /class="i i-&quot;&gt;&lt;script&gt;"/);
  assert.match(page.MARK, /^<svg class="mark" viewBox="0 0 64 64" aria-hidden="true"/);
});

const NOW = Date.UTC(2026, 10, 20, 12, 0, 0);
const snapOf = (status, settings) => ({ status, settings });

test("heroState: every row, first match wins", () => {
  const later = NOW + 47 * 60000;
  const rows = [
    [null, "loading", "muted", "clock", t("hero.loading.title"), t("hero.loading.sub"), null],
    [{ error: "agent not running" }, "down", "danger", "power", t("hero.down.title"), t("hero.down.sub"), "start"],
    [snapOf({ connection: "not_signed_in" }), "signed_out", "muted", "user", t("hero.signedOut.title"), t("hero.signedOut.sub"), "signin"],
    [snapOf({ connection: "auth_failed" }), "signed_out", "danger", "user", t("hero.signedOut.title"), t("hero.signedOut.authFailed"), "signin"],
    [snapOf({ connection: "offline", reconnect_in_s: 12 }), "offline", "muted", "wifiOff", t("hero.offline.title"), t("hero.offline.subRetry", { seconds: 12 }), "reconnect"],
    [snapOf({ connection: "connecting", reconnect_in_s: null }), "offline", "muted", "wifiOff", t("hero.offline.connecting"), t("hero.offline.sub"), "reconnect"],
    [snapOf({ connection: "not_enrolled" }), "setup", "info", "key", t("hero.setup.title"), t("hero.setup.sub"), null],
    [snapOf({ connection: "update_required" }), "attention", "warn", "download", t("hero.updateRequired.title"), t("hero.updateRequired.sub"), "update"],
    [snapOf({ connection: "revoked" }), "attention", "danger", "alert", t("hero.revoked.title"), t("hero.revoked.sub"), null],
    [snapOf({ connection: "connected", job: { model_id: "whisper-small" } }), "earning", "ok", "check", t("hero.earning.title"), t("hero.earning.subModel", { model: "whisper-small" }), "pause"],
    [snapOf({ job: { model_id: "" } }), "earning", "ok", "check", t("hero.earning.title"), t("hero.earning.sub"), "pause"],
    // a job and a running benchmark at once: earning
    [snapOf({ job: {}, benchmark: { state: "running" } }), "earning", "ok", "check", t("hero.earning.title"), t("hero.earning.sub"), "pause"],
    [snapOf({ benchmark: { state: "running" } }), "benchmark", "info", "gauge", t("hero.benchmark.title"), t("hero.benchmark.sub"), "pause"],
    [snapOf({ benchmark: { state: "sent" }, decision: { state: "run" } }), "idle", "brand", "clock", t("hero.idle.title"), t("hero.idle.sub"), "pause"],
    [snapOf({ notices: { paused_by: "morvant" } }), "paused", "warn", "pause", t("hero.paused.title"), t("notices.pausedByMorvant"), null],
    [snapOf({ notices: { paused_by: "user" } }), "paused", "warn", "pause", t("hero.paused.title"), t("notices.pausedByUser"), "resume-server"],
    [snapOf({}, { paused_until_ms: later }), "paused", "warn", "pause", t("hero.paused.title"), t("hero.paused.until", { time: page.time(later) }), "resume"],
    [snapOf({ decision: { reason: "paused_by_user" } }, { paused_until_ms: NOW - 1000 }), "paused", "warn", "pause", t("hero.paused.title"), t("hero.paused.local"), "resume"],
    [snapOf({ decision: { state: "run" } }), "idle", "brand", "clock", t("hero.idle.title"), t("hero.idle.sub"), "pause"],
    [snapOf({ connection: "connected" }), "paused", "warn", "pause", t("hero.paused.title"), "", "pause"],
    [{}, "paused", "warn", "pause", t("hero.paused.title"), "", "pause"],
    [snapOf({ decision: { reason: "something_new" } }), "paused", "warn", "pause", t("hero.paused.title"), "", "pause"],
    [snapOf("x", 5), "paused", "warn", "pause", t("hero.paused.title"), "", "pause"],
  ];
  for (const [snap, key, tone, iconName, title, sub, action] of rows) {
    assert.deepEqual({ ...page.heroState(snap, NOW) }, { key, tone, icon: iconName, title, sub, action }, JSON.stringify(snap));
  }
});

test("heroState: the seven waiting reasons take the idle minutes and the temperature limit", () => {
  const reasons = [
    ["user_active", "muted", "clock", "hero.waiting.userActive"],
    ["fullscreen", "muted", "pause", "hero.waiting.fullscreen"],
    ["on_battery", "warn", "bolt", "hero.waiting.onBattery"],
    ["battery_low", "warn", "bolt", "hero.waiting.batteryLow"],
    ["thermal", "warn", "thermo", "hero.waiting.thermal"],
    ["outside_schedule", "muted", "calendar", "hero.waiting.outsideSchedule"],
    ["daily_cap_reached", "muted", "hourglass", "hero.waiting.dailyCap"],
  ];
  const settings = { idle_minutes: 10, temp_cap_c: 80 };
  for (const [reason, tone, iconName, base] of reasons) {
    const h = page.heroState(snapOf({ decision: { state: "pause", reason } }, settings), NOW);
    const vars = { minutes: 10, limit: 80, level: 0.3 };
    assert.deepEqual({ ...h }, { key: "waiting", tone, icon: iconName, title: t(`${base}.title`), sub: t(`${base}.sub`, vars), action: "pause" }, reason);
  }
  assert.equal(page.heroState(snapOf({ decision: { reason: "user_active" } }, settings), NOW).sub, "Starts after 10 minutes without keyboard or mouse use.");
  assert.equal(page.heroState(snapOf({ decision: { reason: "thermal" } }, { temp_cap_c: 80 }), NOW).sub, "Paused until the temperature drops below your 80 °C limit.");
  assert.equal(page.heroState(snapOf({ decision: { reason: "battery_low" } }), NOW).sub, "Brenvo Compute never runs on battery below 30%.");
  // Missing settings: the numbers show as "—".
  assert.match(page.heroState(snapOf({ decision: { reason: "thermal" } }), NOW).sub, /your — °C/);
});

test("heroActionHtml: the hero's buttons", () => {
  const rows = [
    ["pause", 'class="btn btn-band" id="pause"', "pause", "actions.pauseHour"],
    ["resume", 'class="btn btn-primary btn-lg" id="resume"', "play", "actions.resumeNow"],
    ["resume-server", 'class="btn btn-primary btn-lg" data-control="resume"', "play", "common.resume"],
    ["signin", 'class="btn btn-primary btn-lg" data-go-onboard="signin"', "user", "common.signIn"],
    ["reconnect", 'class="btn btn-band" id="reconnect"', "refresh", "actions.tryAgainNow"],
    ["update", 'class="btn btn-primary btn-lg" data-view="settings"', "download", "actions.goToUpdates"],
  ];
  for (const [action, attrs, iconName, label] of rows) {
    assert.equal(page.heroActionHtml({ action }), `<button type="button" ${attrs}>${page.icon(iconName)}<span>${page.tx(label)}</span></button>`, action);
  }
  for (const action of [null, "start", "toString", "other", undefined]) assert.equal(page.heroActionHtml({ action }), "", String(action));
  assert.equal(page.heroActionHtml(null), "");
});

test("isPilot and pilotHtml", () => {
  const rows = [
    [{ pilot: true }, true],
    [{ environment: "pilot" }, true],
    [{ pilot: "true" }, false],
    [{ pilot: 1 }, false],
    [{ environment: "production" }, false],
    [{ pilot: true, error: "agent not running" }, false],
    [null, false],
    [{}, false],
  ];
  for (const [snap, shown] of rows) {
    assert.equal(page.isPilot(snap), shown, JSON.stringify(snap));
    assert.equal(page.pilotHtml(snap), shown ? `${page.icon("info")}<span>${page.tx("pilot.banner")}</span>` : "");
  }
});

test("pageHead and cardHead", () => {
  assert.equal(page.pageHead("T"), '<header class="page-head"><h1>T</h1></header>');
  assert.equal(page.pageHead("T", "L", "<x>"), '<header class="page-head"><h1>T</h1><p class="lede">L</p><x></header>');
  const head = page.cardHead("a-h", "clock", "Title", "Sub");
  assert.match(head, /<h2 id="a-h">Title<\/h2><p class="card-sub">Sub<\/p>/);
  assert.match(head, /<span class="card-icon"><svg class="i i-clock"/);
  assert.doesNotMatch(page.cardHead("a-h", "clock", "Title"), /card-sub/);
});
