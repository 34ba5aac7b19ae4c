// ---- The page's frame ------------------------------------------------------------------
// The road to the host, the stored choices, language and theme, the page state, the status
// poll, the single redraw path (render and paint), the loaders, the live region and the
// toast. This file only declares; 90-start.js runs the load-time steps once every source
// file has been read.
//
// Hook points for the later parts of the page (each a plain function, looked up by name
// when it is called, so a later file simply defines it):
//   setup flow    renderOnboarding(), trackEnroll(snap), loadAutostart(),
//                 attachSetupHandlers()                            (35-setup.js)
//   main views    renderLoading(), renderAgentDown(), renderHome(), renderEarnings(),
//                 renderDevice(), renderSettings(), attachViewHandlers()  (30-views.js)
//   forms         forgetFieldNotes()                               (37-settings-forms.js)

// The window shell's command bridge, when the page runs inside the program.
const host =
  typeof globalThis.brenvoHost === "object" && globalThis.brenvoHost !== null && typeof globalThis.brenvoHost.invoke === "function"
    ? globalThis.brenvoHost
    : null;

const VIEWS = Object.freeze(["home", "earnings", "device", "settings"]);
const VIEW_ALIASES = Object.freeze({ status: "home", controls: "settings" });
const SETUP_STEPS = Object.freeze(["welcome", "signin", "consent", "device"]);
const POLL_MS = 1500;
const RELOAD_TICKS = 20; // the open view's data every 30 s

// The fixed elements of the shell document.
const $ = (id) => document.getElementById(id);
const rootEl = document.documentElement;
const appEl = $("app");
const tabsEl = $("tabs");
const sideStatusEl = $("side-status");
const sideTextEl = sideStatusEl ? sideStatusEl.querySelector(".side-status-text") : null;
const themeToggleEl = $("theme-toggle");
const pilotEl = $("pilot");
const mainEl = $("main");
const toastEl = $("toast");
const sidebarEl = document.querySelector(".sidebar");
const liveEl = $("live");

// ---- Page state ------------------------------------------------------------------------

const BENCH_UNKNOWN = Symbol("not yet known");

let snap = null;
// Why the last start of the agent failed (the host's text, with the agent's own reason when
// it gave one), until a start works or the agent answers.
let startError = null;
let view = "home";
let onboardStep = null;
let devBuild = true;
let buildKnown = false; // whether the start has read the build information (or failed to)
let buildInfo = null;
let estimateCache = null;
let earnCache = null;
let walletCache = null;
let deviceCache = null;
let consentCache = null;
let recoverOpen = false;
let recoverMsg = null;
let updateState = null;
let booted = false;
const inflight = new Set();
let lastBenchState = BENCH_UNKNOWN;
let lastHtml = "";
let lastPilotHtml = "";
let enMessages = null;
let ticks = 0;
let localeRetry = false;
let statusAsked = 0; // status calls made so far; each is numbered by it
let statusShown = 0; // the number of the call whose answer `snap` holds
let statusPending = 0; // status calls not answered yet
let pollTimer = null;

// ---- The host road ---------------------------------------------------------------------

// A rejection as the error text itself, whatever shape the bridge gave it.
function errText(e) {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  if (e !== null && typeof e === "object" && typeof e.message === "string") return e.message;
  return String(e);
}

// The browser preview's backend, when its file is joined into the script (the preview and the
// page's browser tests); the program's script has none, and its bridge is always there.
let preview = null;

// A host command by name: a promise of its JSON answer, rejected with the error text.
// Without the bridge (a plain browser) the preview backend answers.
function invoke(command, args) {
  const call = host
    ? () => host.invoke(command, args || {})
    : () => (preview ? preview.invoke(command, args || {}) : Promise.reject(`no host to answer ${command}`));
  return new Promise((resolve, reject) => {
    Promise.resolve()
      .then(call)
      .then(resolve, (e) => reject(errText(e)));
  });
}

// The page's one road to the agent.
const core = (method, params) => invoke("core", { method, params: params === undefined ? null : params });

// ---- Stored choices --------------------------------------------------------------------

const store = Object.freeze({
  get(key, fallback) {
    try {
      const text = window.localStorage.getItem(key);
      return text === null ? fallback : JSON.parse(text);
    } catch (e) {
      return fallback; // unreadable storage or text that does not parse
    }
  },
  set(key, value) {
    try {
      window.localStorage.setItem(key, JSON.stringify(value));
    } catch (e) {
      // storage unavailable: the choice lasts for this page only
    }
  },
});

// ---- Top bar ---------------------------------------------------------------------------

// Whether a key is held down: a focus that moves meanwhile is the keyboard's.
let keyHeld = false;
// Whether a key came last, after any press of a pointer: the control that the page focuses
// itself then shows its ring. The engine's own rule would carry over whether the control
// focused before showed one, and after a click none did, even though keys came since.
let keysLast = false;
const MODIFIERS = Object.freeze(["Shift", "Control", "Alt", "Meta", "AltGraph", "CapsLock"]);
function trackKeys() {
  document.addEventListener(
    "keydown",
    (ev) => {
      keyHeld = true;
      if (!MODIFIERS.includes(ev.key)) keysLast = true;
    },
    true,
  );
  document.addEventListener("keyup", () => { keyHeld = false; }, true);
  document.addEventListener("pointerdown", () => { keysLast = false; }, true);
  window.addEventListener("blur", () => { keyHeld = false; });
}

// The page moves the focus: with the keyboard's ring when keys came last, or when `ring`.
function focusOn(el, ring) {
  el.focus({ preventScroll: true, focusVisible: keysLast || ring === true });
}

// In narrow windows the sidebar is a top bar that stays over the content. Its height, kept
// in --bar-h, is the document's scroll padding there, so that a control reached with the
// keyboard is scrolled clear of the bar. Written only when it changes: when the bar is
// resized, and as the focus moves. The resize report comes with the next frame, which a
// key press can beat: a control that the keyboard focused under the bar meanwhile is then
// brought clear of it by the same padding.
const TOP_BAR = "(max-width: 760px)";
function trackBarHeight() {
  if (!sidebarEl || typeof ResizeObserver !== "function") return;
  const write = () => {
    const h = `${Math.ceil(sidebarEl.getBoundingClientRect().height)}px`;
    if (rootEl.style.getPropertyValue("--bar-h") === h) return false;
    rootEl.style.setProperty("--bar-h", h);
    return true;
  };
  new ResizeObserver(write).observe(sidebarEl);
  document.addEventListener(
    "focusin",
    (ev) => {
      const el = ev.target;
      if (!write() || !keyHeld || !(el instanceof Element) || el === mainEl || !mainEl.contains(el)) return;
      if (window.matchMedia(TOP_BAR).matches && el.getBoundingClientRect().top < sidebarEl.getBoundingClientRect().bottom) el.scrollIntoView({ block: "nearest" });
    },
    true,
  );
}

// A focused control, its ring included, wholly inside the window and clear of the top bar
// of narrow windows; else it is scrolled there (the nearest way). The engine itself scrolls
// a control reached with Tab only until some of it shows.
const RING_PX = 6;
function revealFocus(el) {
  if (!(el instanceof Element) || el === mainEl) return;
  const r = el.getBoundingClientRect();
  const top = window.matchMedia(TOP_BAR).matches && sidebarEl ? sidebarEl.getBoundingClientRect().bottom : 0;
  if (r.top - RING_PX < top || r.bottom + RING_PX > window.innerHeight) el.scrollIntoView({ block: "nearest" });
}

function trackFocusInView() {
  document.addEventListener("focusin", (ev) => {
    if (keyHeld && ev.target instanceof Element && mainEl.contains(ev.target)) revealFocus(ev.target);
  });
}

// ---- Live region and toast -------------------------------------------------------------

let announceTimer = null;
function announce(message) {
  clearTimeout(announceTimer);
  liveEl.textContent = "";
  announceTimer = setTimeout(() => {
    liveEl.textContent = message;
  }, 30);
}

// The toast covers no control: of its places (a bottom corner by default, the bottom's
// middle, then the top, below a top bar) it takes the first that is clear of every
// control in the window, else the one that covers the fewest.
const CONTROLS = "button, input, select, textarea, summary, a[href]";
function placeToast() {
  const w = toastEl.offsetWidth;
  const h = toastEl.offsetHeight;
  const W = rootEl.clientWidth;
  const H = window.innerHeight;
  const m = W <= 760 ? 12 : 20;
  const rtl = getComputedStyle(toastEl).direction === "rtl";
  const top = (window.matchMedia(TOP_BAR).matches && sidebarEl ? Math.max(0, sidebarEl.getBoundingClientRect().bottom) : 0) + m;
  const xs = rtl ? [m, W - w - m, (W - w) / 2] : [W - w - m, m, (W - w) / 2];
  const boxes = [];
  for (const el of document.querySelectorAll(CONTROLS)) {
    if (el.getClientRects().length === 0) continue;
    const r = el.getBoundingClientRect();
    if (r.bottom > 0 && r.top < H) boxes.push(r);
  }
  let best = null;
  for (const y of [H - h - m, top]) {
    for (const x of xs) {
      const covered = boxes.filter((r) => r.left < x + w + 4 && r.right > x - 4 && r.top < y + h + 4 && r.bottom > y - 4).length;
      if (best === null || covered < best.covered) best = { x, y, covered };
    }
  }
  toastEl.style.inset = `${Math.round(best.y)}px auto auto ${Math.round(best.x)}px`;
}

let toastTimer = null;
function toast(message, tone) {
  const t = tone || "ok";
  clearTimeout(toastTimer);
  toastEl.textContent = message;
  toastEl.setAttribute("data-tone", t);
  placeToast();
  toastEl.classList.add("show");
  toastTimer = setTimeout(() => toastEl.classList.remove("show"), t === "danger" ? 6000 : 1800);
}

// ---- Language --------------------------------------------------------------------------

async function loadMessages(code) {
  const answer = await invoke("i18n_messages", { locale: code });
  const catalogue = typeof answer === "string" ? JSON.parse(answer) : answer;
  if (catalogue === null || typeof catalogue !== "object" || Array.isArray(catalogue)) throw new Error("not a catalogue");
  return catalogue;
}

const savedLocale = () => {
  const v = store.get("brenvo.locale", null);
  return typeof v === "string" ? I18N.match(v) : null;
};

function systemLocale() {
  const nav = window.navigator;
  const list = nav.languages && nav.languages.length > 0 ? Array.from(nav.languages) : [nav.language];
  return I18N.match(list) || "en";
}

async function applyLocale(tag) {
  const code = I18N.resolve(tag);
  try {
    if (enMessages === null) enMessages = await loadMessages("en");
    const catalogue = code === "en" ? enMessages : await loadMessages(code);
    I18N.use(code, catalogue, enMessages);
  } catch (e) {
    // English, or the bare message keys until a poll tick gets the English catalogue.
    I18N.use("en", enMessages || {}, enMessages || {});
  }
  I18N.applyDom(rootEl);
  if (host) invoke("set_locale", { locale: I18N.locale() }).catch(() => {});
}

async function chooseLocale(value) {
  const code = value ? I18N.match(value) : null;
  store.set("brenvo.locale", code);
  await applyLocale(code || systemLocale());
  render({ force: true });
  announce(I18N.t("settings.language.changed", { name: I18N.info(I18N.locale()).name }));
}

// ---- Theme -----------------------------------------------------------------------------

const isTheme = (m) => m === "light" || m === "dark";
const currentTheme = () => (isTheme(rootEl.getAttribute("data-theme")) ? rootEl.getAttribute("data-theme") : "system");

function themeInForce() {
  const set = rootEl.getAttribute("data-theme");
  if (isTheme(set)) return set;
  return window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light";
}

const THEME_ANNOUNCE = Object.freeze({
  light: "settings.theme.announceLight",
  dark: "settings.theme.announceDark",
  system: "settings.theme.announceSystem",
});

function setTheme(mode) {
  if (isTheme(mode)) rootEl.setAttribute("data-theme", mode);
  else rootEl.removeAttribute("data-theme");
  store.set("brenvo.theme", isTheme(mode) ? mode : null);
  announce(I18N.t(THEME_ANNOUNCE[isTheme(mode) ? mode : "system"]));
  render({ force: true });
}

// ---- Setup step, view ------------------------------------------------------------------

function normStep(step) {
  if (SETUP_STEPS.includes(step)) return step;
  if (step === "benchmark" || step === "estimate" || step === "controls") return "device";
  return "welcome";
}

function normView(v) {
  if (VIEWS.includes(v)) return v;
  if (typeof v === "string" && hasOwn(VIEW_ALIASES, v)) return VIEW_ALIASES[v];
  return "home";
}

function setView(v) {
  view = normView(v);
  for (const b of tabsEl.querySelectorAll("button[data-view]")) {
    b.setAttribute("aria-current", b.getAttribute("data-view") === view ? "page" : "false");
  }
  loadFor(view);
  enterMain();
}

// A view or a setup step is entered: drawn afresh, with the focus on main, from the top of
// the page. The focus moves before the new content goes in: focusing lays the page out, and
// the old content is already laid out, the new one would have to be now.
let entries = 0; // views and setup steps entered so far

function enterMain() {
  entries += 1;
  forgetFieldNotes();
  mainEl.focus({ preventScroll: true });
  render({ force: true, enter: true });
  window.scrollTo(0, 0);
}

// ---- Status ----------------------------------------------------------------------------

// The snapshot's benchmark state, or null when any part of the way is missing.
function benchStateOf(s) {
  const st = rec(rec(s).status);
  const b = st.benchmark;
  if (b === null || typeof b !== "object" || !hasOwn(b, "state")) return null;
  return b.state === undefined ? null : b.state;
}

// Has the host start the agent when it does not answer; a failure is kept for the
// agent-down screen and passed on.
async function ensureCore() {
  try {
    await invoke("ensure_core", {});
    startError = null;
  } catch (e) {
    startError = errText(e);
    throw e;
  }
}

async function refresh() {
  const asked = ++statusAsked;
  statusPending += 1;
  let answer;
  try {
    answer = await core("status");
    startError = null;
  } catch (e) {
    answer = { error: errText(e) };
  } finally {
    statusPending -= 1;
  }
  // Calls answer in any order: one that was asked before the shown snapshot's call comes
  // back late and would show an older state.
  if (asked < statusShown) return;
  statusShown = asked;
  snap = answer;
  trackEnroll(snap);
  const bs = benchStateOf(snap);
  if (lastBenchState !== BENCH_UNKNOWN && lastBenchState !== bs && view === "device") loadDevice();
  lastBenchState = bs;
  render();
}

// The agent counts as a release build only with a real snapshot whose build says so.
const agentIsRelease = (s) => s !== null && typeof s === "object" && !isSet(s.error) && rec(s.build).dev_build === false;

// ---- Redraw ----------------------------------------------------------------------------

const VIEW_RENDERERS = Object.freeze({
  home: () => renderHome(),
  earnings: () => renderEarnings(),
  device: () => renderDevice(),
  settings: () => renderSettings(),
});

// The frame's own elements are written only when their state differs: an unchanged poll
// leaves the whole document as it is (even an equal write is a change to observers and
// assistive technology).
function setHidden(el, hidden) {
  if (el.hidden !== hidden) el.hidden = hidden;
}

function render(opts) {
  const options = opts || {};
  if (!booted) return;
  const ph = pilotHtml(snap);
  if (ph !== lastPilotHtml) {
    lastPilotHtml = ph;
    pilotEl.innerHTML = ph;
  }
  setHidden(pilotEl, ph === "");
  appEl.classList.toggle("is-onboarding", onboardStep !== null);
  if (onboardStep !== null) {
    setHidden(tabsEl, true);
    paint(renderOnboarding(), options);
    return;
  }
  setHidden(tabsEl, false);
  const h = heroState(snap, Date.now());
  if (sideStatusEl.getAttribute("data-tone") !== h.tone) sideStatusEl.setAttribute("data-tone", h.tone);
  if (sideTextEl && sideTextEl.textContent !== h.title) sideTextEl.textContent = h.title;
  let html;
  if (snap === null) html = renderLoading();
  else if (isSet(rec(snap).error)) html = renderAgentDown();
  else html = (hasOwn(VIEW_RENDERERS, view) ? VIEW_RENDERERS[view] : VIEW_RENDERERS.home)();
  paint(html, options);
}

const EDITABLE = Object.freeze(["INPUT", "SELECT", "TEXTAREA"]);

function focusedInMain() {
  const el = document.activeElement;
  return el && el !== mainEl && mainEl.contains(el) ? el : null;
}

function byIdInMain(id) {
  return mainEl.querySelector(`#${CSS.escape(id)}`);
}

// Bar widths in percent, through the style object (the security policy refuses inline
// style attributes, so no markup carries a width).
function applyWidths(scope) {
  for (const el of scope.querySelectorAll("[data-w]")) {
    let n = Number(el.getAttribute("data-w"));
    if (Number.isNaN(n)) n = 0;
    el.style.width = `${Math.min(100, Math.max(0, n))}%`;
  }
}

// ---- Focus across a redraw -------------------------------------------------------------
// A redraw replaces every control in main, so the focused one is found again by its
// identity: its id when it has one; else its tag, the attributes that carry its action,
// the nearest ancestor with an id, and its place among the controls alike in all of these
// (a disclosure's summary, a data-view button, a day toggle of the n-th window).

const IDENTITY_ATTRS = Object.freeze([
  "data-view",
  "data-control",
  "data-link",
  "data-theme-set",
  "data-go",
  "data-go-onboard",
  "data-replace",
  "data-remove",
  "data-day",
  "data-k",
  "name",
  "type",
]);

function signature(el) {
  const scope = el.parentElement ? el.parentElement.closest("[id]") : null;
  let sig = `${scope && scope !== mainEl && mainEl.contains(scope) ? scope.id : ""}>${el.tagName}`;
  for (const a of IDENTITY_ATTRS) if (el.hasAttribute(a)) sig += `[${a}=${el.getAttribute(a)}]`;
  if (el.type === "radio") sig += `[value=${el.value}]`;
  return sig;
}

const alikeInMain = (tag, sig) => Array.from(mainEl.querySelectorAll(tag)).filter((x) => !x.id && signature(x) === sig);

function focusKey(el) {
  if (el.id) return { id: el.id };
  const sig = signature(el);
  return { tag: el.tagName, sig, index: alikeInMain(el.tagName, sig).indexOf(el) };
}

function findByKey(key) {
  if (key.id) return byIdInMain(key.id);
  return alikeInMain(key.tag, key.sig)[key.index] || null;
}

// The caret and selection of a text field; null for controls without one.
function selectionOf(el) {
  try {
    return typeof el.selectionStart === "number" ? [el.selectionStart, el.selectionEnd, el.selectionDirection] : null;
  } catch (e) {
    return null;
  }
}

function paint(html, opts) {
  const force = Boolean(opts && opts.force);
  const enter = Boolean(opts && opts.enter);
  const focused = focusedInMain();
  if (!force && (html === lastHtml || (focused && EDITABLE.includes(focused.tagName)))) return;
  const ringShown = Boolean(focused && focused.matches(":focus-visible"));
  const kept = new Map();
  const open = [];
  let focus = null;
  let selection = null;
  if (!enter) {
    for (const el of mainEl.querySelectorAll("input[data-keep], textarea[data-keep], select[data-keep]")) {
      if (el.id) kept.set(el.id, el.value);
    }
    for (const el of mainEl.querySelectorAll("details[open]")) if (el.id) open.push(el.id);
    if (focused) {
      focus = focusKey(focused);
      selection = selectionOf(focused);
    }
  }
  lastHtml = html;
  mainEl.innerHTML = html;
  for (const [id, value] of kept) {
    const el = byIdInMain(id);
    if (el) el.value = value;
  }
  for (const id of open) {
    const el = byIdInMain(id);
    if (el && el.tagName === "DETAILS") el.open = true;
  }
  applyWidths(mainEl);
  timeOrb(mainEl.querySelector(".orb"));
  if (focus) {
    // A control that is gone leaves the focus in main, not on the page's body.
    const el = findByKey(focus) || mainEl;
    focusOn(el, ringShown);
    if (selection && el !== mainEl) {
      try {
        el.setSelectionRange(selection[0], selection[1], selection[2]);
      } catch (e) {
        // a field of another type now: it keeps the browser's own caret
      }
    }
  }
  if (enter) {
    // Forced layout restarts an animation that already ran; the first entry (at start)
    // has none to restart, and its layout waits for the frame that shows the view.
    if (mainEl.classList.contains("enter")) {
      mainEl.classList.remove("enter");
      void mainEl.offsetWidth;
    }
    mainEl.classList.add("enter");
  }
}

// ---- Loaders ---------------------------------------------------------------------------

// One call per key at a time; a request for a running key is dropped, not queued.
async function once(key, fn) {
  if (inflight.has(key)) return;
  inflight.add(key);
  try {
    await fn();
  } catch (e) {
    // the loaders keep their own failures; nothing else is expected here
  } finally {
    inflight.delete(key);
  }
  render();
}

// {ok: answer} or {err: text}
async function settle(promise) {
  try {
    return { ok: await promise };
  } catch (e) {
    return { err: errText(e) };
  }
}

// The wallets answer holds the list in `data`, or is the list itself.
function walletList(answer) {
  if (answer !== null && typeof answer === "object" && !Array.isArray(answer) && isSet(answer.data)) return answer.data;
  return Array.isArray(answer) ? answer : [];
}

const loadEstimate = () =>
  once("estimate", async () => {
    estimateCache = await settle(core("estimate"));
  });

const loadEarnings = () =>
  once("earnings", async () => {
    earnCache = await settle(core("earnings"));
    const w = await settle(core("wallets"));
    walletCache = hasOwn(w, "ok") ? { ok: walletList(w.ok) } : w;
  });

const loadDevice = () =>
  once("device", async () => {
    deviceCache = await settle(core("device"));
  });

const loadConsent = () =>
  once("consent", async () => {
    try {
      consentCache = await core("hw_consent.get");
    } catch (e) {
      consentCache = { error: errText(e) };
    }
  });

function loadFor(v) {
  if (onboardStep !== null) return;
  if (v === "home") loadEstimate();
  else if (v === "earnings") {
    loadEstimate();
    loadEarnings();
  } else if (v === "device") loadDevice();
  else if (v === "settings") loadAutostart();
}
