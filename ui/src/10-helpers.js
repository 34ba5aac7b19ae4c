// ---- Display helpers -------------------------------------------------------------------
// Pure building blocks: each takes values and returns a text. None touches the document or
// calls the host, so they load in Node without a DOM. Texts from the agent, the server or a
// catalogue go into markup only through esc (or I18N.rich); markup comes only from here and
// from the cards and views.

const hasOwn = (obj, key) =>
  obj !== null && obj !== undefined && Object.prototype.hasOwnProperty.call(obj, key);

// A member is "set" when present and neither null, false, 0 nor the empty text.
const isSet = (v) => !(v === undefined || v === null || v === false || v === 0 || v === "");

// A missing or ill-typed record reads as an empty one.
const rec = (v) => (v !== null && typeof v === "object" && !Array.isArray(v) ? v : {});

// Plain numeric conversion of an agent value: numbers as they are, a numeric text its
// number, null/false/"" give 0, true gives 1, anything else no number (NaN).
function plainNumber(v) {
  if (typeof v === "number") return v;
  if (v === null || v === false || v === "") return 0;
  if (v === true) return 1;
  if (typeof v === "string") return Number(v);
  return NaN;
}

const ESCAPES = Object.freeze({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" });

function esc(v) {
  if (v === null || v === undefined) return "";
  return String(v).replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

// A catalogue text, escaped for markup.
const tx = (key, vars) => esc(I18N.t(key, vars));

// A catalogue sentence around a value that must stay whole (a version): the sentence is
// formatted around a stand-in character, which then becomes the value, escaped, left to
// right and kept on one line unless it is longer than a line.
const WHOLE_MARK = "\uE000";
function txWhole(key, vars, name, value) {
  const values = Object.assign({}, vars || {});
  values[name] = WHOLE_MARK;
  return tx(key, values).split(WHOLE_MARK).join(`<span class="whole" dir="ltr">${esc(value)}</span>`);
}

const day = (v) => (isSet(v) ? I18N.fmt.date(v) : "—");
const time = (ms) => I18N.fmt.time(ms);
const num = (v) => I18N.fmt.number(v);
// A percentage as the language writes it (80 %, %80, 80%), from a share (0.8); whole
// percents unless `digits` allows fraction digits; "—" for no number.
const percent = (share, digits, signed) =>
  I18N.fmt.number(share, { style: "percent", maximumFractionDigits: digits || 0, ...(signed ? { signDisplay: "exceptZero" } : {}) });

// The battery level below which the agent never runs, whatever the settings say.
const BATTERY_FLOOR = 0.3;

// Prepares a number or plural argument: null when there is no finite number.
function n0(v) {
  if (v === null || v === undefined || v === "") return null;
  const n = typeof v === "number" ? v : plainNumber(v);
  return Number.isFinite(n) ? n : null;
}

const pad2 = (n) => String(n).padStart(2, "0");

// Seconds as "1 h 30 min" / "45 min" (plain text); "—" for no number or a negative one.
function duration(seconds) {
  const s = plainNumber(seconds);
  if (!Number.isFinite(s) || s < 0) return "—";
  const m = Math.floor(s / 60);
  const h = Math.floor(m / 60);
  if (h > 0) return I18N.t("common.duration.hoursMinutes", { h, m: pad2(m % 60) });
  return I18N.t("common.duration.minutes", { m });
}

// ---- Money -----------------------------------------------------------------------------
// A UsdAmount is a decimal text; its value is an exact whole number of nano-dollars, held
// as a BigInt. No amount ever passes through a floating-point number.

const USD_TEXT = /^-?(0|[1-9][0-9]*)(?:\.([0-9]{1,9}))?$/;
const NANOS_PER_USD = 1000000000n;

function nanos(v) {
  if (typeof v !== "string") return null;
  const m = USD_TEXT.exec(v);
  if (m === null) return null;
  const n = BigInt(m[1]) * NANOS_PER_USD + BigInt((m[2] || "").padEnd(9, "0"));
  return v.startsWith("-") ? -n : n;
}

// "1234567" -> "1,234,567"
const groupThousands = (digits) => digits.replace(/\B(?=(\d{3})+$)/g, ",");

function usd(v) {
  const n = nanos(v);
  if (n === null) return "—";
  const sign = n < 0n ? "-" : "";
  const a = n < 0n ? -n : n;
  if (a > 0n && a < 10000000n) {
    // Below one cent: ten-thousandths of a dollar, a half rounded up.
    const q = (a + 50000n) / 100000n;
    return `${sign}$${q / 10000n}.${String(q % 10000n).padStart(4, "0")}`;
  }
  const q = (a + 5000000n) / 10000000n; // cents, a half rounded up
  return `${sign}$${groupThousands(String(q / 100n))}.${String(q % 100n).padStart(2, "0")}`;
}

// An amount as one left-to-right run (an isolate), and a range of two: in a right-to-left
// page every amount keeps its sign and digits in order, and every range reads low to high
// in the page's own direction, wherever it stands.
const ltrRun = (text) => `\u2066${text}\u2069`;
const usdIsolated = (v) => ltrRun(usd(v));
const usdRange = (low, high) => tx("common.range", { low: usdIsolated(low), high: usdIsolated(high) });

function fromNanos(n) {
  const v = BigInt(n);
  const a = v < 0n ? -v : v;
  return `${v < 0n ? "-" : ""}${a / NANOS_PER_USD}.${String(a % NANOS_PER_USD).padStart(9, "0")}`;
}

// The exact sum of those values that are amounts, again as an amount text.
function sumUsd(...values) {
  let total = 0n;
  for (const v of values) {
    const n = nanos(v);
    if (n !== null) total += n;
  }
  return fromNanos(total);
}

// ---- Schedule texts --------------------------------------------------------------------

// Minutes after midnight as "HH:MM".
function hhmm(minutes) {
  let v = Math.floor(plainNumber(minutes));
  if (!Number.isFinite(v)) v = 0;
  const h = Math.floor(v / 60);
  return `${pad2(h)}:${pad2(v - h * 60)}`;
}

const DAY_SETS = Object.freeze({ 127: "schedule.everyDay", 31: "schedule.weekdays", 96: "schedule.weekends", 0: "schedule.noDays" });

// A weekday bit mask (bit 0 = Monday) as plain text.
function daysText(mask) {
  const b = plainNumber(mask) & 127;
  if (hasOwn(DAY_SETS, b)) return I18N.t(DAY_SETS[b]);
  const names = [];
  for (let d = 0; d < 7; d++) if (b & (1 << d)) names.push(I18N.fmt.weekday(d));
  return I18N.fmt.list(names);
}

function minuteOf(v) {
  const n = plainNumber(v);
  return isSet(v) && Number.isFinite(n) ? n : 0;
}

// One plain text per schedule window.
function scheduleSummary(list) {
  if (!Array.isArray(list)) return [];
  return list.map((w) => {
    const win = rec(w);
    return I18N.t("schedule.window", {
      days: daysText(win.days),
      start: hhmm(minuteOf(win.start_min)),
      end: hhmm(minuteOf(win.end_min)),
    });
  });
}

// ---- Typed values ----------------------------------------------------------------------
// The daily limit and the times are typed as text: the engine's own number and time fields
// read a decimal comma as no number, and step their parts by their own rules. Each typed
// field reads its text here; a text that gives no value it can take is never sent.

const CAP = Object.freeze({ min: 0.5, max: 24, step: 0.5 });

// A typed text in the plain letters the readers below expect: the digits of the Arabic
// and Devanagari scripts as Latin ones, the full-width forms that an East Asian input
// method types ("１８：３０", "２．５") as their ASCII letters, digits and marks, the Arabic
// decimal mark as a full stop, and without the invisible direction marks that a text
// copied from a right-to-left page brings along.
const DIGIT_ZEROS = Object.freeze([0x0660, 0x06f0, 0x0966]);
const latinDigits = (text) =>
  String(text)
    .replace(/[\u200e\u200f\u061c\u202a-\u202e\u2066-\u2069]/g, "")
    .replace(/[\uff01-\uff5e]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0xfee0))
    .replace(/[\u0660-\u0669\u06f0-\u06f9\u0966-\u096f]/g, (c) => {
      const code = c.charCodeAt(0);
      return String(code - DIGIT_ZEROS.find((zero) => code >= zero && code < zero + 10));
    })
    .replace(/\u066b/g, ".");

// The decimal mark of the page's language: "," in German, "." in English.
const decimalMark = () => I18N.fmt.number(1.5).replace(/[0-9]/g, "").charAt(0) || ".";

// A number typed with the language's decimal mark or a full stop: the number, "" for an
// empty text, null for any other text (group marks, two marks, letters).
function typedNumber(text) {
  let t = latinDigits(text).trim();
  if (t === "") return "";
  const mark = decimalMark();
  if (mark !== ".") t = t.split(mark).join(".");
  return /^(\d+\.?\d*|\.\d+)$/.test(t) ? Number(t) : null;
}

// The daily limit typed: {value} (null for no limit), or null when it is none the agent
// takes: outside 0.5 to 24 or off the half hour.
function typedCap(text) {
  const n = typedNumber(text);
  if (n === "") return { value: null };
  if (n === null || n < CAP.min || n > CAP.max || !Number.isInteger((n - CAP.min) / CAP.step)) return null;
  return { value: n };
}

// A number as the page's language writes it, without group marks ("2,5" in German).
const capText = (v) => (n0(v) === null ? "" : I18N.fmt.number(n0(v), { useGrouping: false }));

// The marks of a 12-hour time, as the page's languages write them before or after the
// time: "9:45 PM", "9.45 p. m.", "午後9:45", "下午9:45", "오후 9:45", "ÖS 9:45", "9:45 م",
// "9:45 pm". Any of them is read on any page: a time written the English way is no less
// clear on the German page. Compared in lower case, after the Arabic vowel signs are gone.
const AM_MARKS = "a\\.?\\s*m\\.?|午前|上午|오전|öö|صباحا|ص|पूर्वाह्न";
const PM_MARKS = "p\\.?\\s*m\\.?|午後|下午|오후|ös|مساء|م|अपराह्न";
const MARKED_TIME = new RegExp(`^(?:(${AM_MARKS})|(${PM_MARKS}))\\s*(.+)$|^(.+?)\\s*(?:(${AM_MARKS})|(${PM_MARKS}))$`, "u");

// Hours, then minutes: "6", "630", "0630", "06:30", "18.30", "7h45", "21 h 45", "21h",
// "9時45分", "9点45分", "9시 45분".
const CLOCK_TIME = /^(\d{1,2})(?:(\d{2})|\s*[:.h時时点시]\s*(\d{2})\s*[分분]?|\s*[h時时点시])?$/u;

// A typed time of day as minutes after midnight, in the 24-hour or the 12-hour way (where
// 12 AM is midnight and 0 as well, as Japanese writes it); null for a text that is no time,
// the empty text included.
function typedTime(text) {
  const t = latinDigits(text)
    .replace(/[\u064b-\u0652]/g, "")
    .replace(/\s+/gu, " ")
    .trim()
    .toLowerCase();
  const marked = MARKED_TIME.exec(t);
  const m = CLOCK_TIME.exec(marked ? marked[3] || marked[4] : t);
  if (!m) return null;
  const h = Number(m[1]);
  const minutes = Number(m[2] || m[3] || 0);
  if (minutes > 59) return null;
  if (!marked) return h < 24 ? h * 60 + minutes : null;
  if (h > 12) return null;
  const pm = marked[2] !== undefined || marked[6] !== undefined;
  return ((h % 12) + (pm ? 12 : 0)) * 60 + minutes;
}

const MODE_LABELS = Object.freeze({ idle_only: "mode.idleOnly", scheduled: "mode.scheduled", always_on: "mode.alwaysOn" });

const modeLabel = (mode) => (typeof mode === "string" && hasOwn(MODE_LABELS, mode) ? I18N.t(MODE_LABELS[mode]) : "—");

// ---- Icons -----------------------------------------------------------------------------
// Stroke drawings on a 24 x 24 grid, fixed in the page (never built from outside data).

const ICONS = Object.freeze({
  home: "M3.5 11 12 4l8.5 7M5.5 9.5V20h4.5v-6h4v6h4.5V9.5",
  wallet: "M19 7V5.5A1.5 1.5 0 0 0 17.5 4h-12A2.5 2.5 0 0 0 3 6.5v11A2.5 2.5 0 0 0 5.5 20h13a1.5 1.5 0 0 0 1.5-1.5V8.5A1.5 1.5 0 0 0 18.5 7H5.5M20 11h-3.5a2 2 0 0 0 0 4H20",
  device: "M3.5 4.5h17v11.5h-17zM9 20h6M12 16v4",
  settings: "M4 8h8M16 8h4M16 8a2 2 0 1 1-4 0 2 2 0 0 1 4 0M4 16h4M12 16h8M12 16a2 2 0 1 1-4 0 2 2 0 0 1 4 0",
  check: "M5 12.5 9.5 17 19 7.5",
  pause: "M9 5v14M15 5v14",
  play: "M7.5 4.8v14.4L19 12z",
  shield: "M12 3 19.5 6v5.5c0 4.6-3.2 8.3-7.5 9.5-4.3-1.2-7.5-4.9-7.5-9.5V6z",
  shieldCheck: "M12 3 19.5 6v5.5c0 4.6-3.2 8.3-7.5 9.5-4.3-1.2-7.5-4.9-7.5-9.5V6zM8.8 12l2.3 2.3 4.3-4.6",
  thermo: "M10 14.3V5.5a2 2 0 0 1 4 0v8.8a4 4 0 1 1-4 0M12 10.5V17",
  bolt: "M13 2.5 4.5 13.5H11l-1 8 8.5-11H12z",
  clock: "M21 12a9 9 0 1 1-18 0 9 9 0 0 1 18 0M12 7v5l3.2 2",
  calendar: "M4 5.5h16V20H4zM4 10h16M8.5 3v4M15.5 3v4",
  refresh: "M19.5 10.5A7.8 7.8 0 0 0 5.6 7.2M4.5 4v4h4M4.5 13.5a7.8 7.8 0 0 0 13.9 3.3M19.5 20v-4h-4",
  external: "M14 4h6v6M20 4l-8.5 8.5M18 14v4.5a1.5 1.5 0 0 1-1.5 1.5h-11A1.5 1.5 0 0 1 4 18.5v-11A1.5 1.5 0 0 1 5.5 6H10",
  sun: "M16 12a4 4 0 1 1-8 0 4 4 0 0 1 8 0M12 2.5v2M12 19.5v2M2.5 12h2M19.5 12h2M5.3 5.3l1.4 1.4M17.3 17.3l1.4 1.4M5.3 18.7l1.4-1.4M17.3 6.7l1.4-1.4",
  moon: "M19.5 14.5A8 8 0 0 1 9.5 4.5a8 8 0 1 0 10 10z",
  alert: "M12 3.5 2.5 20h19zM12 9.5V14M12 17h.01",
  power: "M12 3v8.5M7.2 6.2a7.5 7.5 0 1 0 9.6 0",
  logout: "M10 4H6a1.5 1.5 0 0 0-1.5 1.5v13A1.5 1.5 0 0 0 6 20h4M15 8l4 4-4 4M19 12H9.5",
  trash: "M4 7h16M9.5 7V4.5h5V7M6 7l1 13h10l1-13M10 11v5.5M14 11v5.5",
  info: "M21 12a9 9 0 1 1-18 0 9 9 0 0 1 18 0M12 11v5.5M12 7.8h.01",
  wifiOff: "M2.5 8.8a14 14 0 0 1 19 0M5.8 12.2a9.5 9.5 0 0 1 12.4 0M9 15.5a5 5 0 0 1 6 0M12 19h.01M3.5 3.5l17 17",
  chip: "M7 7h10v10H7zM10 10h4v4h-4zM10 3.5V7M14 3.5V7M10 17v3.5M14 17v3.5M3.5 10H7M3.5 14H7M17 10h3.5M17 14h3.5",
  user: "M16 8a4 4 0 1 1-8 0 4 4 0 0 1 8 0M4.5 20.5a7.5 7.5 0 0 1 15 0",
  key: "M11.5 15a3.8 3.8 0 1 1-7.6 0 3.8 3.8 0 0 1 7.6 0M10.5 12.3 19 3.8M16 6.8l2.5 2.5M13.7 9.1l2 2",
  download: "M12 3.5v11M7.5 10.5 12 15l4.5-4.5M4 17.5V20h16v-2.5",
  arrow: "M4 12h15.5M13.5 6l6 6-6 6",
  eye: "M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12zM15 12a3 3 0 1 1-6 0 3 3 0 0 1 6 0",
  hourglass: "M6.5 3h11M6.5 21h11M8 3v3.5l4 5.5-4 5.5V21M16 3v3.5L12 12l4 5.5V21",
  gauge: "M4 17.5a8.5 8.5 0 1 1 16 0M12 15l4-5.5M12 15h.01",
  layers: "M12 3.5 21 8.5l-9 5-9-5zM3 12.5l9 5 9-5M3 16.5l9 5 9-5",
  sparkle: "M12 3v4M12 17v4M3 12h4M17 12h4M5.6 5.6l2.8 2.8M15.6 15.6l2.8 2.8M5.6 18.4l2.8-2.8M15.6 8.4l2.8-2.8",
  globe: "M21 12a9 9 0 1 1-18 0 9 9 0 0 1 18 0M3 12h18M12 3c2.4 2.5 3.6 5.5 3.6 9s-1.2 6.5-3.6 9c-2.4-2.5-3.6-5.5-3.6-9S9.6 5.5 12 3z",
});

// An inline drawing of one icon; a name the set lacks draws an empty path.
function icon(name, extra) {
  const d = typeof name === "string" && hasOwn(ICONS, name) ? ICONS[name] : "";
  const cls = `i i-${esc(name)}${extra ? ` ${esc(extra)}` : ""}`;
  return `<svg class="${cls}" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="${d}"/></svg>`;
}

// The program's mark: a circle open on its right, a tick whose long arm leaves through the
// opening towards the upper right. The shell document's brand mark is the same drawing.
const MARK_PATH = "M46.9 19.9A22 22 0 1 0 46.9 48.1M19 33.5l9 9L58 10";
const MARK = `<svg class="mark" viewBox="0 0 64 64" aria-hidden="true" focusable="false"><path d="${MARK_PATH}"/></svg>`;

// ---- Rich-text tags --------------------------------------------------------------------

const TAG_B = (inner) => `<strong>${inner}</strong>`;
const linkTag = (kind) => (inner) => `<button type="button" class="linklike" data-link="${esc(kind)}">${inner}</button>`;
const viewTag = (name) => (inner) => `<button type="button" class="linklike" data-view="${esc(name)}">${inner}</button>`;

// ---- Hero state ------------------------------------------------------------------------

const WAITING = Object.freeze({
  user_active: ["muted", "clock", "hero.waiting.userActive"],
  fullscreen: ["muted", "pause", "hero.waiting.fullscreen"],
  on_battery: ["warn", "bolt", "hero.waiting.onBattery"],
  battery_low: ["warn", "bolt", "hero.waiting.batteryLow"],
  thermal: ["warn", "thermo", "hero.waiting.thermal"],
  outside_schedule: ["muted", "calendar", "hero.waiting.outsideSchedule"],
  daily_cap_reached: ["muted", "hourglass", "hero.waiting.dailyCap"],
});

const hero = (key, tone, iconName, title, sub, action) => ({ key, tone, icon: iconName, title, sub, action });

// What the computer is doing, in one record of plain texts (the caller escapes).
function heroState(snap, now) {
  const t = I18N.t;
  if (snap === null || snap === undefined) return hero("loading", "muted", "clock", t("hero.loading.title"), t("hero.loading.sub"), null);
  if (isSet(rec(snap).error)) return hero("down", "danger", "power", t("hero.down.title"), t("hero.down.sub"), "start");
  const st = rec(snap.status);
  const settings = rec(snap.settings);
  const conn = st.connection;
  if (conn === "not_signed_in") return hero("signed_out", "muted", "user", t("hero.signedOut.title"), t("hero.signedOut.sub"), "signin");
  if (conn === "auth_failed") return hero("signed_out", "danger", "user", t("hero.signedOut.title"), t("hero.signedOut.authFailed"), "signin");
  if (conn === "offline" || conn === "connecting") {
    const title = t(conn === "offline" ? "hero.offline.title" : "hero.offline.connecting");
    const seconds = n0(st.reconnect_in_s);
    const sub = seconds !== null ? t("hero.offline.subRetry", { seconds }) : t("hero.offline.sub");
    return hero("offline", "muted", "wifiOff", title, sub, "reconnect");
  }
  if (conn === "not_enrolled") return hero("setup", "info", "key", t("hero.setup.title"), t("hero.setup.sub"), null);
  if (conn === "update_required") return hero("attention", "warn", "download", t("hero.updateRequired.title"), t("hero.updateRequired.sub"), "update");
  if (conn === "revoked") return hero("attention", "danger", "alert", t("hero.revoked.title"), t("hero.revoked.sub"), null);
  if (isSet(st.job)) {
    const model = rec(st.job).model_id;
    const sub = isSet(model) ? t("hero.earning.subModel", { model }) : t("hero.earning.sub");
    return hero("earning", "ok", "check", t("hero.earning.title"), sub, "pause");
  }
  if (isSet(st.benchmark) && rec(st.benchmark).state === "running") {
    return hero("benchmark", "info", "gauge", t("hero.benchmark.title"), t("hero.benchmark.sub"), "pause");
  }
  const pausedBy = rec(st.notices).paused_by;
  if (pausedBy === "morvant") return hero("paused", "warn", "pause", t("hero.paused.title"), t("notices.pausedByMorvant"), null);
  if (pausedBy === "user") return hero("paused", "warn", "pause", t("hero.paused.title"), t("notices.pausedByUser"), "resume-server");
  const decision = rec(st.decision);
  const until = isSet(settings.paused_until_ms) ? plainNumber(settings.paused_until_ms) : NaN;
  const later = Number.isFinite(until) && until > now;
  if (later || decision.reason === "paused_by_user") {
    const sub = later ? t("hero.paused.until", { time: time(until) }) : t("hero.paused.local");
    return hero("paused", "warn", "pause", t("hero.paused.title"), sub, "resume");
  }
  if (decision.state === "run") return hero("idle", "brand", "clock", t("hero.idle.title"), t("hero.idle.sub"), "pause");
  if (typeof decision.reason === "string" && hasOwn(WAITING, decision.reason)) {
    const [tone, iconName, base] = WAITING[decision.reason];
    const vars = { minutes: n0(settings.idle_minutes), limit: n0(settings.temp_cap_c), level: BATTERY_FLOOR };
    return hero("waiting", tone, iconName, t(`${base}.title`), t(`${base}.sub`, vars), "pause");
  }
  return hero("paused", "warn", "pause", t("hero.paused.title"), "", "pause");
}

const HERO_BUTTONS = Object.freeze({
  pause: ["btn btn-band", 'id="pause"', "pause", "actions.pauseHour"],
  resume: ["btn btn-primary btn-lg", 'id="resume"', "play", "actions.resumeNow"],
  "resume-server": ["btn btn-primary btn-lg", 'data-control="resume"', "play", "common.resume"],
  signin: ["btn btn-primary btn-lg", 'data-go-onboard="signin"', "user", "common.signIn"],
  reconnect: ["btn btn-band", 'id="reconnect"', "refresh", "actions.tryAgainNow"],
  update: ["btn btn-primary btn-lg", 'data-view="settings"', "download", "actions.goToUpdates"],
});

// The hero's button, or the empty text (no action, "start" and anything unknown).
function heroActionHtml(h) {
  const action = rec(h).action;
  if (typeof action !== "string" || !hasOwn(HERO_BUTTONS, action)) return "";
  const [cls, hook, iconName, label] = HERO_BUTTONS[action];
  return `<button type="button" class="${cls}" ${hook}>${icon(iconName)}<span>${tx(label)}</span></button>`;
}

// ---- Pilot banner, heads ---------------------------------------------------------------

function isPilot(snap) {
  if (snap === null || typeof snap !== "object" || isSet(snap.error)) return false;
  return snap.pilot === true || snap.environment === "pilot";
}

const pilotHtml = (snap) => (isPilot(snap) ? `${icon("info")}<span>${tx("pilot.banner")}</span>` : "");

// Title, lede and extra are HTML.
function pageHead(title, lede, extra) {
  return `<header class="page-head"><h1>${title}</h1>${lede ? `<p class="lede">${lede}</p>` : ""}${extra || ""}</header>`;
}

// Title and sub-line are HTML.
function cardHead(id, iconName, title, sub) {
  return (
    `<div class="card-head"><span class="card-icon">${icon(iconName)}</span><div class="card-titles">` +
    `<h2 id="${esc(id)}">${title}</h2>${sub ? `<p class="card-sub">${sub}</p>` : ""}</div></div>`
  );
}

// Shared markup of the notes, badges and loading rows.
const note = (kind, iconName, html, role) =>
  `<div class="note${kind ? ` note-${kind}` : ""}"${role ? ` role="${role}"` : ""}>${icon(iconName)}<div class="note-text">${html}</div></div>`;
const badge = (kind, html) => `<span class="badge${kind ? ` badge-${kind}` : ""}">${html}</span>`;
const loadingRow = (html) =>
  `<div class="loading-row" role="status"><span class="spinner" aria-hidden="true"></span><span>${html || tx("common.loading")}</span></div>`;
// A control inside a label that also holds a hint: named by the title alone, the hint
// as its description (`base`-title and `base`-hint are the two parts' ids).
const titled = (base) => ` aria-labelledby="${base}-title" aria-describedby="${base}-hint"`;
const muted = (html) => `<p class="muted small">${html}</p>`;
const fine = (html) => `<p class="fine">${html}</p>`;
