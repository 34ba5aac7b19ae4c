// ---- Agent data cards ------------------------------------------------------------------
// Each renderer turns one agent record into one piece of markup for the views. Like the
// helpers they are pure: a missing or ill-typed member falls back to "—", a catalogue text
// or nothing, and never fails the page.

const SERVER_STATUS = Object.freeze({
  benchmarking: "perf.status.benchmarking",
  probation: "perf.status.probation",
  active: "perf.status.active",
  limited: "perf.status.limited",
  suspended: "perf.status.suspended",
  revoked: "perf.status.revoked",
});

const TRUST_TIER = Object.freeze({ probation: "perf.tier.probation", established: "perf.tier.established", trusted: "perf.tier.trusted" });

// The six payout states in display order: key, label, hint.
const LABELS = Object.freeze([
  ["pending", "earnings.state.pending", "earnings.hint.pending"],
  ["in_escrow", "earnings.state.inEscrow", "earnings.hint.inEscrow"],
  ["in_review", "earnings.state.inReview", "earnings.hint.inReview"],
  ["releasable", "earnings.state.releasable", "earnings.hint.releasable"],
  ["sent", "earnings.state.sent", "earnings.hint.sent"],
  ["clawed_back", "earnings.state.clawedBack", "earnings.hint.clawedBack"],
]);

const TIER_LABELS = Object.freeze({
  probation: "reliability.tier.probation",
  premium: "reliability.tier.premium",
  stable: "reliability.tier.stable",
  less_stable: "reliability.tier.lessStable",
  unpredictable: "reliability.tier.unpredictable",
});

const PRIORITY_WORDS = Object.freeze({
  standard: "reliability.priority.standard",
  higher: "reliability.priority.higher",
  highest: "reliability.priority.highest",
});

const HINTS = Object.freeze({
  keep_regular_hours: "reliability.hint.keepRegularHours",
  avoid_disconnects: "reliability.hint.avoidDisconnects",
  finish_accepted_jobs: "reliability.hint.finishAcceptedJobs",
  build_tenure: "reliability.hint.buildTenure",
  verify_identity: "reliability.hint.verifyIdentity",
  use_hardware_key: "reliability.hint.useHardwareKey",
});

// The catalogue key a table gives for an agent value, or null.
const lookup = (table, value) => (typeof value === "string" && hasOwn(table, value) ? table[value] : null);
const isRecord = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

// ---- Hardware --------------------------------------------------------------------------

const ACCELERATED = Object.freeze(["onnxruntime-directml", "candle-cuda", "candle-metal"]);
const BACKENDS = Object.freeze({
  "onnxruntime-directml": "hw.backend.directml",
  "candle-cuda": "hw.backend.cuda",
  "candle-metal": "hw.backend.metal",
  onnxruntime: "hw.backend.cpu",
});

// Plain text.
function backendLabel(b) {
  if (!isSet(b)) return I18N.t("hw.backend.none");
  const key = lookup(BACKENDS, b);
  if (key) return I18N.t(key);
  if (typeof b === "string" && b.endsWith("-cpu")) return I18N.t("hw.backend.cpu");
  return String(b);
}

const isAccelerated = (b) => ACCELERATED.includes(b);

// "12 GB" for a size in MB above 0, else null.
function gigabytes(mb) {
  const n = plainNumber(mb);
  return Number.isFinite(n) && n > 0 ? I18N.t("hw.gigabytes", { value: Math.round(n / 1024) }) : null;
}

const hwRow = (cls, iconName, label, value) =>
  `<div class="${cls}"><dt>${icon(iconName)}<span>${label}</span></dt><dd>${value}</dd></div>`;

// The hardware list. The device-key row appears only when a key storage argument is passed
// and is not undefined (null included: a software key).
function hardwareHtml(hardware, backend, keyStorage) {
  const hw = rec(hardware);
  const vram = gigabytes(hw.vram_mb);
  let gpu = isSet(hw.gpu) ? esc(hw.gpu) : tx("hw.notDetected");
  if (vram !== null) gpu += `<span class="muted">${tx("hw.vram", { size: vram })}</span>`;
  if (isAccelerated(backend)) gpu += ` ${badge("ok", `${icon("bolt")}${tx("hw.accelerated")}`)}`;
  const ram = gigabytes(hw.ram_mb);
  const rows = [
    hwRow("hw-row hw-main", "chip", tx("hw.gpu"), gpu),
    hwRow("hw-row", "layers", tx("hw.cpu"), isSet(hw.cpu) ? esc(hw.cpu) : "—"),
    hwRow("hw-row", "device", tx("hw.memory"), ram === null ? "—" : esc(ram)),
    hwRow("hw-row", "gauge", tx("hw.lastBackend"), esc(backendLabel(backend))),
  ];
  if (arguments.length > 2 && keyStorage !== undefined) {
    const key = keyStorage === "tpm" ? badge("ok", "TPM 2.0") : badge("warn", tx("hw.keySoftware"));
    rows.push(hwRow("hw-row", "key", tx("hw.deviceKey"), key));
  }
  return `<dl class="hw">${rows.join("")}</dl>`;
}

// ---- Performance and benchmark ---------------------------------------------------------

// x rounded to `places` decimals, a half rounded up, without binary-fraction surprises
// (1.005 is 1.01, not 1.00).
const roundTo = (x, places) => Number(`${Math.round(Number(`${x}e${places}`))}e-${places}`);

// Plain text of a measured rate, or the empty text.
function measuredText(measurement) {
  const m = rec(measurement);
  const r = plainNumber(m.per_second);
  if (!Number.isFinite(r) || !(r > 0)) return "";
  const rate = r >= 100 ? Math.round(r) : r >= 10 ? roundTo(r, 1) : roundTo(r, 2);
  return I18N.t(m.unit === "audio_second" ? "perf.realtime" : "perf.tokensPerSecond", { rate });
}

function perfHtml(list, deviceView, loading) {
  const rows = (Array.isArray(list) ? list : []).filter((e) => isSet(e) && measuredText(rec(e).measured) !== "");
  let html = "";
  if (rows.length > 0) {
    const items = rows.map((entry) => {
      const e = rec(entry);
      const m = rec(e.measured);
      const detail = I18N.t("perf.detail", {
        model: isSet(e.model_id) ? e.model_id : "—",
        backend: isSet(m.backend) ? backendLabel(m.backend) : "—",
        date: day(e.finished_ms),
      });
      const state = isSet(e.received) ? badge("ok", tx("perf.received")) : badge("info", tx("perf.sent"));
      return `<li><p class="perf-rate">${esc(measuredText(m))}</p>${muted(esc(detail))}${state}</li>`;
    });
    html += `<ul class="perf-list">${items.join("")}</ul>`;
    if (rows.some((e) => rec(rec(e).measured).unit !== "audio_second")) html += muted(tx("perf.tokenHint"));
  } else {
    html += muted(tx("perf.empty"));
  }
  if (loading) {
    html += loadingRow();
  } else if (isRecord(deviceView)) {
    const status = lookup(SERVER_STATUS, deviceView.status);
    const tier = lookup(TRUST_TIER, deviceView.tier);
    const bench = isSet(deviceView.benchmark_date) ? esc(day(deviceView.benchmark_date)) : tx("perf.noServerBenchmark");
    html +=
      `<dl class="hw perf-server">` +
      `<div class="hw-row"><dt>${tx("perf.statusLabel")}</dt><dd>${status ? tx(status) : "—"}</dd></div>` +
      `<div class="hw-row"><dt>${tx("perf.tierLabel")}</dt><dd>${tier ? tx(tier) : "—"}</dd></div>` +
      `<div class="hw-row"><dt>${tx("perf.serverBenchmark")}</dt><dd>${bench}</dd></div></dl>`;
  } else {
    html += muted(tx("device.relUnavailable"));
  }
  return html + fine(tx("perf.note"));
}

// Percentage of a benchmark run that has elapsed, 0 to 100.
function benchPercent(record, now) {
  if (!isRecord(record)) return 0;
  const elapsed = (now - plainNumber(record.started_ms)) / 1000;
  let length = plainNumber(record.duration_s);
  if (!Number.isFinite(length) || length === 0) length = 1;
  const pct = Math.round((elapsed / Math.max(1, length)) * 100);
  return Number.isFinite(pct) ? Math.min(100, Math.max(0, pct)) : 0;
}

function benchHtml(record, now, benchmarkNow) {
  const b = isSet(record) && isRecord(record) ? record : null;
  const pct = benchPercent(b, now);
  const rate = b ? measuredText(b.measured) : "";
  let html;
  if (b === null) {
    html = muted(tx("bench.waiting"));
  } else if (b.state === "running") {
    html =
      `<div class="progress" role="progressbar" aria-valuenow="${pct}" aria-valuemin="0" aria-valuemax="100" aria-label="${tx("bench.progressLabel")}">` +
      `<div class="progress-fill" data-w="${pct}"></div></div>` +
      muted(tx("bench.progress", { ratio: pct / 100, rounds: n0(b.segments) }));
    if (rate) html += `<p class="small">${tx("perf.soFar", { value: rate })}</p>`;
  } else if (b.state === "sent" || b.state === "received") {
    html = note("ok", "check", tx("bench.finished"));
    if (rate) html += `<p class="perf-rate">${esc(rate)}</p>${muted(tx("perf.measuredHere"))}`;
  } else {
    html = note("warn", "alert", tx("bench.stopped"));
  }
  html += muted(tx("bench.about"));
  const pressed = isSet(benchmarkNow);
  html +=
    `<button type="button" id="bench-now" class="btn${pressed ? "" : " btn-primary"}" aria-pressed="${pressed}">` +
    `${icon(pressed ? "clock" : "play")}<span>${tx(pressed ? "bench.runAtIdle" : "bench.runNow")}</span></button>`;
  return html;
}

// ---- Money cards -----------------------------------------------------------------------

const tile = (cls, label, value, hint) =>
  `<div class="${cls}"><p class="tile-label">${label}</p><p class="tile-value">${value}</p><p class="tile-hint">${hint}</p></div>`;

// The estimate card's body from the page's estimate cache (null, {ok} or {err}).
function estimateHtml(cache) {
  if (!isRecord(cache)) return loadingRow(tx("estimate.loading"));
  if (hasOwn(cache, "err")) return note("", "info", tx("estimate.unavailable", { error: agentText(cache.err) }));
  const e = rec(cache.ok);
  const a = rec(e.assumptions);
  const b = rec(e.base);
  const m = isSet(e.multiplier) ? plainNumber(e.multiplier) : 1;
  const bonus = m > 1;
  const price = n0(a.electricity_usd_per_kwh);
  const low = usdIsolated(e.low_usd);
  const high = usdIsolated(e.high_usd);
  const main =
    `<div class="est-main"><p class="eyebrow">${tx("estimate.rangeLabel")}</p>` +
    `<p class="est-range" aria-hidden="true">${esc(low)}<span class="dash">–</span>${esc(high)}</p>` +
    `<p class="sr-only">${tx("common.rangeSpoken", { low, high })}</p>` +
    `<span class="chip">${icon("info")}<span>${tx("estimate.notPromise")}</span></span></div>`;
  let bonusHint = tx("estimate.noBonus");
  if (bonus) bonusHint = isSet(e.multiplier_end) ? tx("estimate.bonusHintEnds", { date: day(e.multiplier_end) }) : tx("estimate.bonusHint");
  const tiles =
    `<div class="tiles est-tiles">` +
    tile("tile", tx("estimate.base"), usdRange(b.low_usd, b.high_usd), tx("estimate.baseHint")) +
    tile(
      bonus ? "tile tile-bonus" : "tile",
      tx("estimate.bonus") + (bonus ? ` ${badge("info", tx("estimate.temporary"))}` : ""),
      bonus ? `×${esc(m.toFixed(2))}` : tx("estimate.none"),
      bonusHint,
    ) +
    tile(
      "tile",
      tx("estimate.electricity"),
      esc(ltrRun(`−${usd(a.electricity_cost_usd)}`)),
      tx("estimate.electricityHint", { watts: n0(a.avg_watts), price: price === null ? "—" : ltrRun(`$${price}`) }),
    ) +
    `</div>`;
  const u = plainNumber(a.utilization);
  // Hours as the page writes them elsewhere: at most one decimal (0.367 as 0.4).
  const hours = n0(a.hours_per_day);
  const assumes = fine(tx("estimate.assumes", { hours: hours === null ? null : Math.round(hours * 10) / 10, utilization: Number.isFinite(u) ? u : 0 }));
  return main + tiles + assumes;
}

const SEGMENTS = Object.freeze([
  ["pending", "seg-pending", "earnings.state.pending"],
  ["in_escrow", "seg-hold", "earnings.state.inEscrow"],
  ["in_review", "seg-review", "earnings.state.inReview"],
  ["releasable", "seg-ready", "earnings.state.releasable"],
  ["sent", "seg-paid", "earnings.state.sent"],
]);

// part / total as a percentage cut (not rounded) to two decimals: "33.33".
function shareText(part, total) {
  const basis = (part * 10000n) / total;
  return `${basis / 100n}.${String(basis % 100n).padStart(2, "0")}`;
}

const totalBlock = (seg, label, amount, hint) =>
  `<div class="total"><p class="total-label"><span class="dot ${seg}" aria-hidden="true"></span>${label}</p>` +
  `<p class="total-value">${esc(amount)}</p><p class="total-hint">${hint}</p></div>`;

// The totals card's body from an EarningsSummary.
function earningsHtml(summary) {
  const s = rec(summary);
  const t = rec(s.totals);
  const parts = [];
  let total = 0n;
  for (const [key, cls, label] of SEGMENTS) {
    const n = nanos(t[key]);
    if (n !== null && n > 0n) {
      parts.push([n, cls, label]);
      total += n;
    }
  }
  let html =
    `<div class="totals">` +
    totalBlock("seg-pending", tx("earnings.state.pending"), usdIsolated(t.pending), tx("earnings.hint.pending")) +
    totalBlock("seg-hold", tx("earnings.onHold"), usdIsolated(sumUsd(t.in_escrow, t.in_review)), tx("earnings.onHoldHint")) +
    totalBlock("seg-paid", tx("earnings.paid"), usdIsolated(t.sent), tx("earnings.paidHint")) +
    `</div>`;
  if (total > 0n) {
    const segs = parts.map(([n, cls, label]) => `<span class="seg ${cls}" data-w="${shareText(n, total)}" title="${tx(label)}"></span>`);
    html += `<div class="stackbar" role="img" aria-label="${tx("earnings.splitLabel")}">${segs.join("")}</div>`;
  } else {
    html += muted(tx("earnings.empty"));
  }
  const rows = LABELS.map(
    ([key, label, hint]) => `<div><dt>${tx(label)} <span class="muted small">${tx(hint)}</span></dt><dd>${esc(usdIsolated(t[key]))}</dd></div>`,
  );
  html += `<details id="earn-breakdown" class="breakdown"><summary>${tx("earnings.allStates")}</summary><dl>${rows.join("")}</dl></details>`;
  const p = rec(s.probation);
  if (isSet(p.active)) {
    const days = n0(p.escrow_days);
    const text = isSet(p.ends_on) ? tx("earnings.probationUntil", { days, date: day(p.ends_on) }) : tx("earnings.probation", { days });
    html += note("info", "hourglass", text);
  }
  if (Array.isArray(s.alerts)) for (const alert of s.alerts) html += note("warn", "alert", esc(agentText(rec(alert).message)));
  const footer = I18N.rich(
    "earnings.footer",
    { amount: usdIsolated(s.this_week_verified_usd), date: day(s.as_of) },
    { b: TAG_B, link: linkTag("dashboard") },
  );
  return html + fine(footer);
}

// A date text or ms time as a moment, or NaN. A bare calendar day counts from its local
// midnight, so a freeze "until 4 November" holds through that day's start here.
function momentOf(v) {
  if (typeof v === "number") return v;
  if (typeof v !== "string") return NaN;
  const bare = /^(\d{4})-(\d{2})-(\d{2})$/.exec(v);
  if (bare) return new Date(Number(bare[1]), Number(bare[2]) - 1, Number(bare[3])).getTime();
  return Date.parse(v);
}

// "abcdef…uvwxyz": the first and last six characters around an ellipsis.
function shortAddress(address) {
  const chars = Array.from(isSet(address) ? String(address) : "");
  return `${chars.slice(0, 6).join("")}…${chars.slice(-6).join("")}`;
}

function walletHtml(list, now = Date.now()) {
  if (!Array.isArray(list) || list.length === 0) return `<p>${tx("payout.none")}</p>`;
  return list
    .map((item) => {
      const w = rec(item);
      const address = isSet(w.address) ? String(w.address) : "";
      let row =
        `<div class="wallet-row">${badge("", esc(w.chain))}` +
        `<span class="mono addr" title="${esc(address)}">${esc(shortAddress(address))}</span>` +
        badge(w.status === "active" ? "ok" : "warn", esc(w.status));
      if (isSet(w.payout_freeze_until) && momentOf(w.payout_freeze_until) > now) {
        row += muted(tx("payout.resumes", { date: day(w.payout_freeze_until) }));
      }
      return `${row}</div>`;
    })
    .join("");
}

// ---- Device ----------------------------------------------------------------------------

// Plain text of the device's state on the account, or the empty text.
function deviceStateText(dv) {
  if (!isRecord(dv)) return "";
  return I18N.t("device.state", {
    connection: dv.connection === "online" ? "online" : "offline",
    activity: ["idle", "working", "paused"].includes(dv.activity) ? dv.activity : "none",
    pausedBy: dv.paused_by === "user" || dv.paused_by === "morvant" ? dv.paused_by : "none",
  });
}

function deviceHeadHtml(dv) {
  const d = isRecord(dv) ? dv : null;
  const name = d && isSet(d.name) ? esc(d.name) : tx("device.thisComputer");
  const line = d
    ? `<p class="muted small"><span class="dot ${d.connection === "online" ? "dot-ok" : "dot-muted"}" aria-hidden="true"></span>${esc(deviceStateText(d))}</p>`
    : muted(tx("device.headPending"));
  return `<div class="device-head"><span class="device-tile" aria-hidden="true">${icon("device")}</span><div><h2>${name}</h2>${line}</div></div>`;
}

function reliabilityHtml(reliability) {
  const r = isRecord(reliability) ? reliability : null;
  const label = r ? lookup(TIER_LABELS, r.tier) : null;
  if (label === null) return muted(tx("reliability.empty"));
  const benefits = rec(r.benefits);
  const pct = benefits.bonus_pct;
  const bonus = typeof pct === "number" && pct > 0 ? tx("reliability.bonus", { pct: percent(pct / 100, 2, true) }) : tx("reliability.noBonus");
  let html = `<div class="rel-row"><span class="tier tier-${r.tier}">${tx(label)}</span>`;
  if (isSet(r.since_day)) html += `<span class="muted small">${tx("reliability.since", { date: day(r.since_day) })}</span>`;
  html += `</div>`;
  const priority = lookup(PRIORITY_WORDS, benefits.queue_priority) || PRIORITY_WORDS.standard;
  html +=
    `<dl class="hw rel-list">` +
    `<div class="hw-row"><dt>${tx("reliability.queue")}</dt><dd>${tx(priority)}</dd></div>` +
    `<div class="hw-row"><dt>${tx("reliability.bonusLabel")}</dt><dd>${bonus}</dd></div></dl>`;
  const hints = (Array.isArray(r.improve) ? r.improve : []).map((h) => lookup(HINTS, h)).filter((k) => k !== null);
  if (hints.length > 0) {
    html += `<p class="small strong">${tx("reliability.howToImprove")}</p><ul class="hints small">${hints.map((k) => `<li>${tx(k)}</li>`).join("")}</ul>`;
  } else {
    html += muted(tx("reliability.nothingToImprove"));
  }
  return html + muted(tx("reliability.about"));
}

const smallButton = (hook, label) => `<button type="button" class="btn btn-sm" ${hook}>${label}</button>`;

// The account notices, or the empty text when none applies.
function noticesHtml(notices) {
  if (!isRecord(notices)) return "";
  const n = notices;
  const out = [];
  if (n.paused_by === "user") out.push(note("info", "pause", tx("notices.pausedByUser") + smallButton('data-control="resume"', tx("common.resume")), "status"));
  if (n.paused_by === "morvant") out.push(note("warn", "pause", tx("notices.pausedByMorvant"), "status"));
  if (isSet(n.recovery_in_progress)) out.push(note("warn", "alert", tx("notices.recovery") + smallButton('data-link="recover"', tx("notices.openWeb")), "alert"));
  if (isSet(n.reverify_required)) out.push(note("warn", "user", tx("notices.reverify") + smallButton('data-link="verify"', tx("notices.verify")), "status"));
  return out.length > 0 ? `<div class="notices">${out.join("")}</div>` : "";
}

// A note about the computer's clock when it is 5 seconds or more off (a JSON number only).
function clockHtml(offset) {
  if (typeof offset !== "number" || !Number.isFinite(offset)) return "";
  const n = Math.abs(offset);
  if (n < 5) return "";
  const amount = n >= 120 ? I18N.t("clock.minutes", { n: Math.round(n / 60) }) : I18N.t("clock.seconds", { n });
  return note("info", "clock", tx(offset > 0 ? "clock.behind" : "clock.ahead", { offset: amount }), "status");
}

// ---- Forms -----------------------------------------------------------------------------

const attrIf = (cond, name) => (cond ? ` ${name}` : "");

// A typed field's problem, named next to it in the page's language; `notes` maps field ids
// to a catalogue key and its values ({key, vars}).
function noteOf(notes, id) {
  const n = isRecord(notes) && hasOwn(notes, id) ? notes[id] : null;
  return isRecord(n) && typeof n.key === "string" ? I18N.t(n.key, rec(n.vars)) : null;
}
const noteAttrs = (notes, id) => (noteOf(notes, id) === null ? "" : ` aria-invalid="true" aria-describedby="${id}-note"`);
const noteHtml = (notes, id) => (noteOf(notes, id) === null ? "" : `<p class="field-note" id="${id}-note">${icon("alert")}<span>${esc(noteOf(notes, id))}</span></p>`);

// A time of a window row: typed as text, always as HH:MM from left to right.
function timeField(i, k, labelKey, minutes, notes) {
  const id = `win-${i}-${k}`;
  return (
    `<label class="time-field"><span>${tx(labelKey)}</span><input type="text" class="time-input ltr" dir="ltr" id="${id}" data-k="${k}" autocomplete="off" spellcheck="false" value="${hhmm(minuteOf(minutes))}"${noteAttrs(notes, id)}></label>`
  );
}

function windowRow(win, i, notes) {
  const w = rec(win);
  const days = plainNumber(w.days) & 127;
  const toggles = [];
  for (let d = 0; d < 7; d++) {
    toggles.push(
      `<label class="day"><input type="checkbox" data-day="${d}"${attrIf(days & (1 << d), "checked")}><span>${esc(I18N.fmt.weekday(d))}</span></label>`,
    );
  }
  return (
    `<div class="window-row" data-win="${i}">` +
    `<div class="days" role="group" aria-label="${tx("controls.daysFor", { n: i + 1 })}">${toggles.join("")}</div>` +
    timeField(i, "start", "controls.from", w.start_min, notes) +
    timeField(i, "end", "controls.to", w.end_min, notes) +
    `<button type="button" class="btn btn-sm btn-ghost" data-remove="${i}" aria-label="${tx("controls.removeWindow", { n: i + 1 })}">` +
    `${icon("trash")}<span>${tx("controls.remove")}</span></button>` +
    noteHtml(notes, `win-${i}-start`) +
    noteHtml(notes, `win-${i}-end`) +
    `</div>`
  );
}

const MODES = Object.freeze([
  ["idle_only", "controls.idleOnly"],
  ["scheduled", "controls.scheduled"],
  ["always_on", "controls.alwaysOn"],
]);

// The work-settings form of the Settings view. Input names are the AgentSettings keys;
// `notes` are the problems of typed fields (by field id).
function controlsHtml(settings, notes) {
  if (!isRecord(settings)) return `<p class="muted">${tx("controls.none")}</p>`;
  const s = settings;
  const choices = MODES.map(
    ([value, base]) =>
      `<label class="mode-choice"><input type="radio" name="mode" value="${value}"${titled(`mode-${value}`)}${attrIf(s.mode === value, "checked")}>` +
      `<span><strong id="mode-${value}-title">${tx(`${base}.title`)}</strong><span class="muted small" id="mode-${value}-hint">${tx(`${base}.hint`)}</span></span></label>`,
  );
  const idle = n0(s.idle_minutes);
  const mode =
    `<section class="card" aria-labelledby="mode-h"><fieldset><legend class="sr-only">${tx("controls.modeTitle")}</legend>` +
    cardHead("mode-h", "clock", tx("controls.modeTitle")) +
    `<div class="mode-choices">${choices.join("")}</div>` +
    `<div class="field"><div class="field-row"><label for="idle">${tx("controls.idleAfter")}</label>` +
    `<span class="out"><output id="idle-out" for="idle">${idle === null ? "" : esc(idle)}</output> ${tx("common.unit.min")}</span></div>` +
    `<input type="range" id="idle" name="idle_minutes" min="1" max="60" step="1"${idle === null ? "" : ` value="${esc(idle)}"`}></div>` +
    `</fieldset></section>`;
  const list = Array.isArray(s.schedule) ? s.schedule : [];
  const rows = list.length > 0 ? list.map((w, i) => windowRow(w, i, notes)).join("") : muted(tx("controls.noWindowsYet"));
  const cap = esc(capText(s.daily_cap_hours));
  const schedule =
    `<section class="card" aria-labelledby="sched-h"><fieldset><legend class="sr-only">${tx("schedule.title")}</legend>` +
    cardHead("sched-h", "calendar", tx("schedule.title"), tx("controls.scheduleSub")) +
    `<div id="windows">${rows}</div>` +
    `<button type="button" class="btn" id="add-window">${icon("calendar")}<span>${tx("controls.addWindow")}</span></button>` +
    `<div class="field"><label for="cap">${tx("controls.capLabel")}</label>` +
    `<input type="text" class="narrow" id="cap" name="daily_cap_hours" inputmode="decimal" autocomplete="off" spellcheck="false" value="${cap}"${noteAttrs(notes, "cap")}>` +
    `${noteHtml(notes, "cap")}</div>` +
    `</fieldset></section>`;
  return `<form id="controls" class="stack" novalidate>${mode}${schedule}</form>`;
}

// The language picker: "System language (…)" for no saved choice, then every locale. A
// list drawn in the page (a size makes it one): the engine's drop-down would open a menu
// window of its own, in the system's colours rather than the page's theme. Each native name
// is written in its own language's direction, whatever the page's ("Português (Brasil)"
// keeps its closing bracket at the end in an Arabic page; the style sheet keeps the rows
// aligned as the page is), and isolated in the sentence that names the system's language.
const DIR_ISOLATES = Object.freeze({ ltr: ["\u2066", "\u2069"], rtl: ["\u2067", "\u2069"] });
const nativeName = (l) => {
  const [open, close] = DIR_ISOLATES[l.dir === "rtl" ? "rtl" : "ltr"];
  return `${open}${l.name}${close}`;
};

function languageHtml(saved, system, locales) {
  const list = Array.isArray(locales) ? locales : [];
  const sys = list.find((l) => l.code === system) || list[0] || { name: "", dir: "ltr" };
  const options = list.map(
    (l) =>
      `<option value="${esc(l.code)}" lang="${esc(l.code)}" dir="${l.dir === "rtl" ? "rtl" : "ltr"}"${attrIf(l.code === saved, "selected")}>${esc(l.name)}</option>`,
  );
  const none = !list.some((l) => l.code === saved);
  return (
    `<div class="field"><label for="locale-select">${tx("settings.language.label")}</label>` +
    `<select id="locale-select" class="list" size="7"><option value=""${attrIf(none, "selected")}>${tx("settings.language.system", { name: nativeName(sys) })}</option>` +
    `${options.join("")}</select></div>`
  );
}
