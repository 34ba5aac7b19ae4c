"use strict";
// The agent data cards without a document: what each shows, and how each falls back when
// members are missing or of the wrong type.
const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, markupText } = require("./support/page-vm.js");

const page = loadPage();
const t = (key, vars) => page.I18N.t(key, vars);
const tx = (key, vars) => page.tx(key, vars);

const text = markupText;
const count = (html, needle) => html.split(needle).length - 1;

test("backendLabel and isAccelerated", () => {
  const rows = [
    [null, t("hw.backend.none"), false],
    ["", t("hw.backend.none"), false],
    ["onnxruntime-directml", t("hw.backend.directml"), true],
    ["candle-cuda", t("hw.backend.cuda"), true],
    ["candle-metal", t("hw.backend.metal"), true],
    ["onnxruntime", t("hw.backend.cpu"), false],
    ["candle-cpu", t("hw.backend.cpu"), false],
    ["vulkan-x", "vulkan-x", false],
  ];
  for (const [b, label, acc] of rows) {
    assert.equal(page.backendLabel(b), label, String(b));
    assert.equal(page.isAccelerated(b), acc, String(b));
  }
});

test("hardwareHtml: rows, sizes in GB, the accelerated badge and the optional key row", () => {
  const full = page.hardwareHtml({ gpu: "Lumen <GX>", vram_mb: 12282, cpu: "Corvex R7", ram_mb: 32768 }, "candle-cuda", "tpm");
  assert.match(full, /^<dl class="hw"><div class="hw-row hw-main">/);
  assert.match(full, /Lumen &lt;GX&gt;<span class="muted">, 12 GB<\/span>/);
  assert.match(full, /badge badge-ok">.*Accelerated/);
  assert.match(full, /32 GB/);
  assert.match(full, /<span class="badge badge-ok">TPM 2\.0<\/span>/);
  assert.equal(count(full, "hw-row"), 5);

  const bare = page.hardwareHtml(undefined, undefined);
  assert.equal(count(bare, "hw-row"), 4, "no key row without a key storage argument");
  assert.match(bare, new RegExp(tx("hw.notDetected")));
  assert.doesNotMatch(bare, /GB|badge/);
  assert.equal(count(text(bare), "—"), 2, "processor and memory");
  assert.match(bare, new RegExp(tx("hw.backend.none")));

  // A key storage of null is a software key; a missing one hides the row.
  assert.match(page.hardwareHtml({}, null, null), new RegExp(`badge-warn">${tx("hw.keySoftware")}`));
  assert.equal(count(page.hardwareHtml({}, null, undefined), "hw-row"), 4);
  assert.doesNotMatch(page.hardwareHtml({ vram_mb: 0, ram_mb: "x" }, "onnxruntime"), /GB|Accelerated/);
});

test("measuredText rounds by size, a half up", () => {
  const rows = [
    [{ per_second: 412.6 }, t("perf.tokensPerSecond", { rate: 413 })],
    [{ per_second: 41.26 }, t("perf.tokensPerSecond", { rate: 41.3 })],
    [{ per_second: 4.126 }, t("perf.tokensPerSecond", { rate: 4.13 })],
    [{ per_second: 1.005 }, t("perf.tokensPerSecond", { rate: 1.01 })],
    [{ per_second: 0.004 }, t("perf.tokensPerSecond", { rate: 0 })],
    [{ per_second: 37.5, unit: "audio_second" }, t("perf.realtime", { rate: 37.5 })],
    [{ per_second: 0 }, ""],
    [{ per_second: -3 }, ""],
    [{ per_second: "abc" }, ""],
    [{}, ""],
    [null, ""],
  ];
  for (const [m, shown] of rows) assert.equal(page.measuredText(m), shown, JSON.stringify(m));
  assert.equal(page.measuredText({ per_second: 412.6 }), "413 tokens per second");
});

test("perfHtml: usable rows only, the token hint once, the server's side in three states", () => {
  const noRate = page.perfHtml([{ model_id: "a", measured: {} }, { model_id: "b" }, null], null, false);
  assert.match(noRate, new RegExp(tx("perf.empty")));
  assert.doesNotMatch(noRate, /perf-list/);
  assert.match(noRate, new RegExp(tx("device.relUnavailable")));
  assert.match(noRate, new RegExp(`<p class="fine">${tx("perf.note")}</p>$`));

  const list = [
    { model_id: "whisper-small", measured: { unit: "audio_second", per_second: 30, backend: "candle-cuda" }, finished_ms: Date.UTC(2026, 10, 2), received: true },
    { model_id: "bge-m3", measured: { unit: "token", per_second: 418.3 } },
  ];
  const both = page.perfHtml(list, { status: "probation", tier: "established", benchmark_date: "2026-11-24" }, false);
  assert.equal(count(both, "<li>"), 2);
  assert.equal(count(both, tx("perf.tokenHint")), 1);
  assert.match(both, new RegExp(`badge-ok">${tx("perf.received")}`));
  assert.match(both, new RegExp(`badge-info">${tx("perf.sent")}`));
  assert.match(text(both), new RegExp(`bge-m3 on — , measured —`.replace(/ ,/, ",")));
  assert.match(both, /class="hw perf-server"/);
  assert.match(both, new RegExp(tx("perf.status.probation")));
  assert.match(both, new RegExp(tx("perf.tier.established")));
  assert.match(both, /Nov 24, 2026/);

  const audioOnly = page.perfHtml([list[0]], {}, false);
  assert.doesNotMatch(audioOnly, new RegExp(tx("perf.tokenHint")));
  assert.equal(count(text(audioOnly), "—"), 2, "unknown status and tier");
  assert.match(audioOnly, new RegExp(tx("perf.noServerBenchmark")));

  const loading = page.perfHtml("not a list", null, true);
  assert.match(loading, /loading-row/);
  assert.doesNotMatch(loading, /perf-server|relUnavailable/);
});

test("benchHtml: progress, finished, stopped, waiting and the run-now button", () => {
  const now = 1_000_000_000;
  const running = page.benchHtml({ state: "running", started_ms: now - 600_000, duration_s: 1200, segments: 7, measured: { per_second: 412.6 } }, now, false);
  assert.match(running, /role="progressbar" aria-valuenow="50" aria-valuemin="0" aria-valuemax="100"/);
  assert.match(running, /class="progress-fill" data-w="50"/);
  assert.match(running, new RegExp(page.esc(t("bench.progress", { ratio: 0.5, rounds: 7 })).replace(/[.*+?()[\]\\|^$]/g, "\\$&")));
  assert.match(running, new RegExp(tx("perf.soFar", { value: "413 tokens per second" })));
  assert.match(running, /id="bench-now" class="btn btn-primary" aria-pressed="false"/);
  assert.match(running, new RegExp(tx("bench.runNow")));

  const pct = (record) => /aria-valuenow="(\d+)"/.exec(page.benchHtml(record, now, false))[1];
  assert.equal(pct({ state: "running", started_ms: now - 5_000_000, duration_s: 1200 }), "100");
  assert.equal(pct({ state: "running", started_ms: now + 60_000, duration_s: 1200 }), "0");
  assert.equal(pct({ state: "running", started_ms: now - 500, duration_s: 0 }), "50", "a length of 0 counts as 1 s");
  assert.equal(pct({ state: "running", started_ms: now - 500, duration_s: 0.25 }), "50", "at least 1 s");
  assert.equal(pct({ state: "running", duration_s: 1200 }), "0", "no start: no number, 0");

  const sent = page.benchHtml({ state: "received", measured: { per_second: 418.3 } }, now, true);
  assert.match(sent, new RegExp(`note note-ok.*${tx("bench.finished")}`));
  assert.match(sent, /<p class="perf-rate">418 tokens per second<\/p>/);
  assert.match(sent, /id="bench-now" class="btn" aria-pressed="true">.*i-clock/);
  assert.match(sent, new RegExp(tx("bench.runAtIdle")));

  assert.match(page.benchHtml({ state: "aborted" }, now, false), new RegExp(`note note-warn.*${tx("bench.stopped")}`));
  const none = page.benchHtml(null, now, false);
  assert.match(none, new RegExp(tx("bench.waiting")));
  assert.doesNotMatch(none, /progressbar/);
  assert.match(none, new RegExp(tx("bench.about").slice(0, 20)));
});

const ESTIMATE = {
  low_usd: "9.000000000",
  high_usd: "24.000000000",
  base: { low_usd: "3.500000000", high_usd: "9.000000000" },
  multiplier: 1.5,
  multiplier_end: "2027-03-01T00:00:00Z",
  assumptions: { utilization: 0.35, hours_per_day: 14, electricity_usd_per_kwh: 0.15, avg_watts: 180, electricity_cost_usd: "4.100000000" },
};

test("estimateHtml: loading, unavailable, the range, the bonus tile and the assumptions", () => {
  assert.match(page.estimateHtml(null), new RegExp(`loading-row.*${tx("estimate.loading")}`));
  const failed = page.estimateHtml({ err: "no <benchmark>" });
  assert.match(failed, /^<div class="note"/);
  assert.match(failed, /no &lt;benchmark&gt;/);

  const html = page.estimateHtml({ ok: ESTIMATE });
  // Every amount a left-to-right isolate, every range the same: the headline, the spoken
  // range and the base tile.
  assert.match(html, /<p class="est-range" aria-hidden="true">\u2066\$9\.00\u2069<span class="dash">–<\/span>\u2066\$24\.00\u2069<\/p>/);
  assert.match(html, /<p class="sr-only">\u2066\$9\.00\u2069 to \u2066\$24\.00\u2069<\/p>/);
  assert.match(html, /<p class="tile-value">\u2066\$3\.50\u2069 – \u2066\$9\.00\u2069<\/p>/);
  assert.match(html, /class="tile tile-bonus"/);
  assert.match(html, /×1\.50/);
  assert.match(html, new RegExp(`badge-info">${tx("estimate.temporary")}`));
  assert.match(html, /ends Mar 1, 2027/);
  assert.match(html, /\u2066−\$4\.10\u2069/);
  assert.match(html, /180 W at \u2066\$0\.15\u2069\/kWh/);
  assert.match(html, /Assumes 14 h\/day available and 35% of that time/);

  for (const multiplier of [0, undefined, 1, "abc"]) {
    const plain = page.estimateHtml({ ok: { ...ESTIMATE, multiplier } });
    assert.doesNotMatch(plain, /tile-bonus|×/, String(multiplier));
    assert.match(plain, new RegExp(tx("estimate.none")));
    assert.match(plain, new RegExp(tx("estimate.noBonus")));
  }
  const noEnd = page.estimateHtml({ ok: { ...ESTIMATE, multiplier: 3, multiplier_end: null } });
  assert.match(noEnd, new RegExp(tx("estimate.bonusHint")));

  const empty = page.estimateHtml({ ok: null });
  assert.match(empty, /\u2066—\u2069<span class="dash">–<\/span>\u2066—\u2069/);
  assert.match(empty, /— W at —\/kWh/);
  assert.match(empty, /Assumes — h\/day available and 0% of that time/);
});

test("earningsHtml: totals, the share bar cut to two decimals, the breakdown, probation, alerts, footer", () => {
  const html = page.earningsHtml({
    totals: { pending: "1", sent: "2", in_escrow: "0", in_review: "-0.5", releasable: "x", clawed_back: "7" },
    this_week_verified_usd: "3.1",
    as_of: "2026-11-17",
    probation: { active: true, escrow_days: 21, ends_on: "2026-12-05" },
    alerts: [{ message: "Payouts <paused>" }, {}],
  });
  const segs = [...html.matchAll(/<span class="seg (seg-[a-z]+)" data-w="([0-9.]+)"/g)].map((m) => [m[1], m[2]]);
  assert.deepEqual(segs, [
    ["seg-pending", "33.33"],
    ["seg-paid", "66.66"],
  ]);
  assert.match(html, /class="stackbar" role="img" aria-label=/);
  assert.match(html, /<details id="earn-breakdown" class="breakdown">/);
  assert.equal(count(html, "<dt>"), 6);
  assert.match(text(html), /\u2066\$1\.00\u2069 .*\u2066-\$0\.50\u2069 .*\u2066\$2\.00\u2069/, "pending, on hold (escrow + review), paid");
  assert.match(html, /Nov 5|Dec 5, 2026/);
  assert.match(html, /note note-info.*i-hourglass/);
  assert.match(html, /Payouts &lt;paused&gt;/);
  assert.match(html, /Verified this week: <strong>\u2066\$3\.10\u2069<\/strong>/);
  assert.match(html, /<button type="button" class="linklike" data-link="dashboard">/);
});

test("earningsHtml: an empty summary reads $0.00 on hold and — elsewhere, without a bar", () => {
  const html = page.earningsHtml(undefined);
  assert.doesNotMatch(html, /stackbar/);
  assert.match(html, new RegExp(tx("earnings.empty")));
  const totals = [...html.matchAll(/<p class="total-value">([^<]*)<\/p>/g)].map((m) => m[1]);
  assert.deepEqual(totals, ["\u2066—\u2069", "\u2066$0.00\u2069", "\u2066—\u2069"]);
  assert.doesNotMatch(html, /hourglass/);
  assert.equal(page.shareText(1n, 3n), "33.33");
  assert.equal(page.shareText(2n, 3n), "66.66");
  assert.equal(page.shareText(3n, 3n), "100.00");
});

test("walletHtml: short and empty addresses, badges, a freeze only while in the future", () => {
  const now = Date.UTC(2026, 10, 1);
  assert.equal(page.walletHtml([]), `<p>${tx("payout.none")}</p>`);
  assert.equal(page.walletHtml(null), `<p>${tx("payout.none")}</p>`);
  const long = "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU";
  const html = page.walletHtml(
    [
      { chain: "solana", address: long, status: "active", payout_freeze_until: "2026-11-04T00:00:00Z" },
      { chain: "x", address: "abc", status: "frozen <now>", payout_freeze_until: "2026-10-01" },
      { address: "" },
    ],
    now,
  );
  assert.match(html, new RegExp(`<span class="mono addr" title="${long}">7xKXtg…osgAsU</span>`));
  assert.match(html, /<span class="mono addr" title="abc">abc…abc<\/span>/);
  assert.match(html, /<span class="mono addr" title="">…<\/span>/);
  assert.match(html, /badge badge-ok">active/);
  assert.match(html, /badge badge-warn">frozen &lt;now&gt;/);
  assert.equal(count(html, "wallet-row"), 3);
  assert.match(html, new RegExp(tx("payout.resumes", { date: page.day("2026-11-04T00:00:00Z") })));
  assert.equal(count(html, 'class="muted small"'), 1, "only the future freeze");
});

test("deviceStateText and deviceHeadHtml", () => {
  const rows = [
    [{ connection: "online", activity: "working", paused_by: "user" }, "Online, working. Paused by you."],
    [{ connection: "offline", activity: "none", paused_by: "none" }, "Offline"],
    [{ connection: "online", activity: "sleeping", paused_by: "morvant" }, "Online. Paused by Brenvo Compute."],
    [{}, "Offline"],
    [null, ""],
  ];
  for (const [dv, shown] of rows) assert.equal(page.deviceStateText(dv), shown, JSON.stringify(dv));
  const head = page.deviceHeadHtml({ name: "Gaming <PC>", connection: "online", activity: "idle" });
  assert.match(head, /<h2>Gaming &lt;PC&gt;<\/h2>/);
  assert.match(head, /dot dot-ok/);
  assert.match(head, /Online, idle/);
  const pending = page.deviceHeadHtml(null);
  assert.match(pending, new RegExp(`<h2>${tx("device.thisComputer")}</h2>`));
  assert.match(pending, new RegExp(tx("device.headPending")));
  assert.match(page.deviceHeadHtml({ connection: "away" }), new RegExp(`dot dot-muted.*<h2>|<h2>${tx("device.thisComputer")}`));
});

test("reliabilityHtml: a tier outside the table shows only the empty line", () => {
  const only = `<p class="muted small">${tx("reliability.empty")}</p>`;
  const full = { benefits: { queue_priority: "highest", bonus_pct: 5 }, improve: ["build_tenure"], since_day: "2026-11-12" };
  for (const tier of ["gold", "", null, undefined, "toString"]) assert.equal(page.reliabilityHtml({ ...full, tier }), only, String(tier));
  assert.equal(page.reliabilityHtml(null), only);

  const html = page.reliabilityHtml({ ...full, tier: "less_stable", improve: ["avoid_disconnects", "nonsense", "keep_regular_hours"] });
  assert.match(html, new RegExp(`<span class="tier tier-less_stable">${tx("reliability.tier.lessStable")}</span>`));
  assert.match(html, /since Nov 12, 2026/);
  assert.match(html, new RegExp(tx("reliability.priority.highest")));
  assert.match(html, new RegExp(page.esc(t("reliability.bonus", { pct: "+5%" })).replace(/[+%]/g, "\\$&")));
  const hints = [...html.matchAll(/<li>([^<]*)<\/li>/g)].map((m) => m[1]);
  assert.deepEqual(hints, [tx("reliability.hint.avoidDisconnects"), tx("reliability.hint.keepRegularHours")]);

  const plain = page.reliabilityHtml({ tier: "stable", benefits: { bonus_pct: "5", queue_priority: "turbo" }, improve: ["x"] });
  assert.match(plain, new RegExp(tx("reliability.noBonus")), "a text is no bonus");
  assert.match(plain, new RegExp(tx("reliability.priority.standard")));
  assert.match(plain, new RegExp(tx("reliability.nothingToImprove")));
  assert.doesNotMatch(plain, /since/);
});

test("noticesHtml: each notice with its button, nothing when none applies", () => {
  assert.equal(page.noticesHtml(null), "");
  assert.equal(page.noticesHtml({ paused_by: "someone", recovery_in_progress: false }), "");
  const user = page.noticesHtml({ paused_by: "user", reverify_required: true, recovery_in_progress: true });
  assert.match(user, /^<div class="notices">/);
  assert.equal(count(user, 'class="note note-'), 3);
  assert.match(user, /note note-info" role="status">.*data-control="resume"/);
  assert.match(user, /note note-warn" role="alert">.*data-link="recover"/);
  assert.match(user, /data-link="verify"/);
  const morvant = page.noticesHtml({ paused_by: "morvant" });
  assert.match(morvant, new RegExp(tx("notices.pausedByMorvant")));
  assert.doesNotMatch(morvant, /<button/, "no way to resume a pause by the service");
});

test("clockHtml: the edge offsets", () => {
  assert.equal(page.clockHtml(4.9), "");
  assert.equal(page.clockHtml(-4.9), "");
  assert.equal(page.clockHtml("30"), "", "a text is ignored");
  assert.equal(page.clockHtml(null), "");
  assert.match(page.clockHtml(7.5), /clock is 7\.5 seconds behind/);
  assert.match(page.clockHtml(150), /clock is 3 minutes behind/);
  assert.match(page.clockHtml(-30), /clock is 30 seconds ahead/);
  assert.match(page.clockHtml(-120), /clock is 2 minutes ahead/);
  assert.match(page.clockHtml(5), /note note-info" role="status">.*i-clock/);
});

test("controlsHtml: the form's inputs carry the settings' keys and values", () => {
  assert.equal(page.controlsHtml(null), `<p class="muted">${tx("controls.none")}</p>`);
  const html = page.controlsHtml({
    mode: "scheduled",
    idle_minutes: 10,
    schedule: [{ days: 65, start_min: 1320, end_min: 420 }, {}],
    daily_cap_hours: 8,
  });
  assert.match(html, /^<form id="controls" class="stack" novalidate>/);
  assert.match(html, /<input type="radio" name="mode" value="scheduled" aria-labelledby="mode-scheduled-title" aria-describedby="mode-scheduled-hint" checked>/);
  assert.equal(count(html, "checked"), 1 + 2, "the mode and Monday and Sunday");
  assert.match(html, /<input type="range" id="idle" name="idle_minutes" min="1" max="60" step="1" value="10">/);
  assert.match(html, /<output id="idle-out" for="idle">10<\/output>/);
  assert.match(html, /<div class="window-row" data-win="1">/);
  assert.match(html, /data-day="0" checked>/);
  assert.match(html, /data-day="6" checked>/);
  // Times are typed as text, HH:MM from left to right in every language.
  assert.match(html, /<input type="text" class="time-input ltr" dir="ltr" id="win-0-start" data-k="start" autocomplete="off" spellcheck="false" value="22:00">/);
  assert.match(html, /id="win-0-end" data-k="end" [^>]*value="07:00"/);
  assert.match(html, /id="win-1-end" data-k="end" [^>]*value="00:00"/);
  assert.match(html, /data-remove="1" aria-label="Remove window 2"/);
  assert.match(html, /aria-label="Days for window 1"/);
  assert.match(html, /<input type="text" class="narrow" id="cap" name="daily_cap_hours" inputmode="decimal" autocomplete="off" spellcheck="false" value="8">/);
  assert.doesNotMatch(html, /aria-invalid|field-note/, "no problem named without a note");
  assert.match(html, /id="add-window"/);

  const bare = page.controlsHtml({ daily_cap_hours: null });
  assert.match(bare, /name="idle_minutes" min="1" max="60" step="1">/, "no value: the slider's own default");
  assert.match(bare, /<output id="idle-out" for="idle"><\/output>/);
  assert.match(bare, /name="daily_cap_hours" inputmode="decimal" autocomplete="off" spellcheck="false" value="">/);

  // A typed field's problem: named next to the field, which points to it.
  const noted = page.controlsHtml({ daily_cap_hours: 2.5, schedule: [{ days: 1 }] }, {
    cap: { key: "controls.capInvalid", vars: { typed: "<b>", min: 0.5, max: 24, step: 0.5 } },
    "win-0-end": { key: "controls.timeMissing", vars: {} },
    "win-0-start": "a text of its own is no note",
  });
  const capNote = page.esc(t("controls.capInvalid", { typed: "<b>", min: 0.5, max: 24, step: 0.5 }));
  assert.ok(capNote.includes("&lt;b&gt;"), capNote);
  assert.match(noted, /id="cap" [^>]*value="2.5" aria-invalid="true" aria-describedby="cap-note"><p class="field-note" id="cap-note">/);
  assert.ok(noted.includes(`</svg><span>${capNote}</span></p>`), "the note in the page's language, escaped");
  assert.match(noted, /id="win-0-end" [^>]*aria-invalid="true" aria-describedby="win-0-end-note">/);
  assert.match(noted, /<p class="field-note" id="win-0-end-note">/);
  assert.doesNotMatch(noted, /win-0-start-note/);
  assert.match(bare, new RegExp(`<div id="windows"><p class="muted small">${tx("controls.noWindowsYet")}</p></div>`));
  assert.doesNotMatch(bare, /checked/);
});

test("languageHtml: the system entry is selected with nothing saved", () => {
  const locales = page.I18N.LOCALES;
  const none = page.languageHtml(null, "de", locales);
  assert.match(none, /<option value="" selected>System language \(\u2066Deutsch\u2069\)<\/option>/);
  assert.equal(count(none, "<option"), 13);
  assert.equal(count(none, "selected"), 1);
  assert.match(none, /<option value="ar" lang="ar" dir="rtl">العربية<\/option>/);
  assert.match(page.languageHtml(null, "xx", locales), /System language \(\u2066English\u2069\)/);
  const saved = page.languageHtml("pt-BR", "en", locales);
  assert.match(saved, /<option value="">System language \(\u2066English\u2069\)<\/option>/);
  assert.match(saved, /<option value="pt-BR" lang="pt-BR" dir="ltr" selected>Português \(Brasil\)<\/option>/);
  // A list drawn in the page: a drop-down would open a menu window in the system's colours.
  assert.match(saved, /<select id="locale-select" class="list" size="7">/);
});
