// ---- Main views ------------------------------------------------------------------------
// The loading and agent-down screens and the four views, Home, Earnings, Device and
// Settings. Each *Html builder is pure: it takes the page's state as one record and returns
// markup, so it loads in Node without a document. The render* wrappers at the end gather
// that record from the page state; the frame calls exactly them.

const REMOVE_WORD = "REMOVE";

const card = (cls, head, body, attrs) => `<section class="card${cls ? ` ${cls}` : ""}"${attrs || ""}>${head}${body}</section>`;
const labelled = (id) => ` aria-labelledby="${id}"`;
// A text from outside (the agent, the host), in the page's language where it is one of the
// agent's own, isolated so that an English sentence keeps its punctuation in a
// right-to-left page.
const outside = (v) => `<span dir="auto">${esc(agentText(v))}</span>`;
// The same for such a text inside a catalogue sentence (plain text: first-strong isolate).
const isolate = (v) => `\u2068${v === null || v === undefined ? "" : String(v)}\u2069`;
const btnRow = (html) => `<div class="btn-row">${html}</div>`;
const infoRow = (label, value) => `<div class="hw-row"><dt>${label}</dt><dd>${value}</dd></div>`;

function loadingHtml() {
  return (
    `<div class="skeleton" role="progressbar" aria-busy="true" aria-label="${tx("common.loading")}">` +
    `<div class="sk sk-hero"></div><div class="grid-2"><div class="sk sk-card"></div><div class="sk sk-card"></div></div></div>` +
    loadingRow(tx("loading.starting"))
  );
}

// After a failed start, the page's sentence and then why it failed, in the words that came
// (the agent's own reason among them) in place of the failed request's text.
function agentDownHtml(error, failedStart) {
  const why = isSet(failedStart)
    ? `<p>${tx("agentDown.failed")}</p><pre class="err-box" dir="auto">${esc(failedStart)}</pre>`
    : `<pre class="err-box">${esc(error)}</pre>`;
  return (
    `<section class="state-page"><div class="state-tile">${icon("power")}</div>` +
    `<h1>${tx("agentDown.title")}</h1><p class="lede">${tx("agentDown.lede")}</p>` +
    why +
    `<button type="button" class="btn btn-primary btn-lg" id="start-core">${icon("power")}<span>${tx("agentDown.start")}</span></button></section>`
  );
}

// The status band: orb, eyebrow, title, sub-line, chips and the hero's button.
function heroHtml(h, settings) {
  const sub = h.sub ? `<p class="hero-sub">${esc(h.sub)}</p>` : "";
  return (
    `<section class="hero tone-${esc(h.tone)}" aria-labelledby="hero-title">` +
    `<div class="orb orb-${esc(h.key)}" aria-hidden="true"><span class="ring"></span><span class="ring"></span>${icon(h.icon)}</div>` +
    `<div class="hero-body"><p class="eyebrow">${tx("home.status")}</p><h1 class="hero-title" id="hero-title">${esc(h.title)}</h1>${sub}` +
    `<div class="chips"><span class="chip">${icon("settings")}<span>${tx("home.mode", { mode: modeLabel(rec(settings).mode) })}</span></span>` +
    `<span class="chip">${icon("shieldCheck")}<span>${tx("home.onlyVerified")}</span></span></div></div>` +
    `<div class="hero-action">${heroActionHtml(h)}</div></section>`
  );
}

// The orb moves for three rounds from the moment its status began, then rests until the
// status changes or the window is shown again (25-motion.js steps it). The markup is made
// anew on every paint, so the moment the status began is kept here, and each new orb is
// posed at once where the motion has come to: it goes on instead of starting over.
let orbSince = null;
let orbTimer = null;

const orbKeyOf = (orb) => (/\borb-([a-z_]+)/.exec(orb.className) || [])[1] || "";
const motionReduced = () => typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;

function timeOrb(orb) {
  if (orb === null) return;
  if (orbSince === null || orbSince.key !== orb.className) orbSince = { key: orb.className, at: performance.now() };
  stepOrb();
}

// Poses the orb in view and sets the timer for its next step; a hidden window, or a system
// that asks for reduced motion, leaves it at rest.
function stepOrb() {
  clearTimeout(orbTimer);
  orbTimer = null;
  const orb = mainEl.querySelector(".orb");
  if (orb === null || orbSince === null || orbSince.key !== orb.className) return;
  const key = orbKeyOf(orb);
  const t = performance.now() - orbSince.at;
  const still = document.visibilityState !== "visible" || motionReduced();
  const rings = orb.querySelectorAll(".ring");
  for (const { part, index, value } of orbPose(key, t)) {
    const el = part === "ring" ? rings[index] : orb;
    if (!el) continue;
    const name = part === "ring" ? "--ring" : "--breath";
    if (value === null || still) el.style.removeProperty(name);
    else el.style.setProperty(name, value.toFixed(4));
  }
  if (still) return;
  const wait = nextOrbStep(key, t);
  if (wait !== null) orbTimer = setTimeout(stepOrb, wait);
}

// A window shown again moves its orb anew.
function restartOrb() {
  const orb = mainEl.querySelector(".orb");
  if (orb === null) return;
  if (document.visibilityState === "visible") orbSince = null;
  timeOrb(orb);
}

// The share of the daily limit used, 0 to 100, or null when no limit is in force.
function capUsed(workedSeconds, capHours) {
  const cap = plainNumber(capHours);
  if (!(cap > 0)) return null;
  let worked = plainNumber(workedSeconds);
  if (!Number.isFinite(worked)) worked = 0;
  return Math.min(100, Math.round(worked / 36 / cap));
}

function todayHtml(s) {
  const st = rec(s.status);
  const set = rec(s.settings);
  let html =
    `<p class="figure-xl">${esc(duration(s.worked_today_s))}</p>${muted(tx("home.today.worked"))}` +
    `<div class="tiles">${tile("tile", tx("home.today.jobsFinished"), esc(num(st.jobs_completed)), "")}` +
    `${tile("tile", tx("home.today.stoppedEarly"), esc(num(st.jobs_abandoned)), "")}</div>`;
  const used = capUsed(s.worked_today_s, set.daily_cap_hours);
  if (used === null) {
    html += `<p class="small muted">${I18N.rich("home.today.noLimit", null, { link: viewTag("settings") })}</p>`;
  } else {
    html +=
      `<div class="meter"><div class="field-row"><span class="strong small">${tx("home.today.dailyLimit")}</span>` +
      `<span class="small muted">${tx("home.today.capUsage", { ratio: used / 100, hours: plainNumber(set.daily_cap_hours) })}</span></div>` +
      `<div class="progress" role="progressbar" aria-valuenow="${used}" aria-valuemin="0" aria-valuemax="100" aria-label="${tx("home.today.capLabel")}">` +
      `<div class="progress-fill" data-w="${used}"></div></div></div>`;
  }
  return html;
}

function homeHtml(state) {
  const s = rec(state.snap);
  const st = rec(s.status);
  let html = noticesHtml(st.notices) + clockHtml(st.clock_offset_s);
  html += heroHtml(heroState(state.snap, state.now), s.settings);
  html +=
    `<div class="grid-2">` +
    card("", cardHead("today-h", "clock", tx("home.today.title"), tx("home.today.sub")), todayHtml(s), labelled("today-h")) +
    card("", cardHead("hw-h", "chip", tx("home.hardware.title"), tx("home.hardware.sub")), hardwareHtml(s.hardware, st.backend), labelled("hw-h")) +
    `</div>`;
  const est = state.estimate;
  if (isRecord(est) && hasOwn(est, "ok")) {
    const e = rec(est.ok);
    const m = isSet(e.multiplier) ? plainNumber(e.multiplier) : 1;
    html += card(
      "est-strip",
      cardHead("est-h", "sparkle", tx("home.estimate.title")),
      `<p class="figure-lg">${usdRange(e.low_usd, e.high_usd)}</p>` +
        muted(tx(m > 1 ? "home.estimate.noteBonus" : "home.estimate.note")) +
        `<button type="button" class="btn btn-ghost" data-view="earnings"><span>${tx("home.estimate.seeEarnings")}</span>${icon("arrow")}</button>`,
      labelled("est-h"),
    );
  }
  if (isSet(st.last_error) && st.connection !== "connected") {
    html += note("warn", "alert", tx("home.lastProblem", { error: isolate(agentText(st.last_error)) }));
  }
  return html;
}

function earningsHtmlView(state) {
  const earnCache = state.earn;
  const walletCache = state.wallets;
  const earn = !isRecord(earnCache)
    ? loadingRow()
    : hasOwn(earnCache, "err")
      ? note("", "info", tx("earnings.unavailable", { error: agentText(earnCache.err) }))
      : earningsHtml(earnCache.ok);
  const wallets = !isRecord(walletCache) ? loadingRow() : hasOwn(walletCache, "err") ? muted(tx("payout.unavailable")) : walletHtml(walletCache.ok, state.now);
  const payoutLinks = btnRow(
    `<button type="button" class="btn" data-link="wallet">${icon("external")}<span>${tx("payout.manage")}</span></button>` +
      `<button type="button" class="btn btn-ghost" data-link="verify">${icon("user")}<span>${tx("payout.verify")}</span></button>`,
  );
  return (
    pageHead(tx("earnings.title"), tx("earnings.lede")) +
    card("", cardHead("est-h", "sparkle", tx("estimate.title"), tx("estimate.sub")), estimateHtml(state.estimate), labelled("est-h")) +
    card("", cardHead("pay-h", "wallet", tx("earnings.statusTitle"), tx("earnings.statusSub")), earn, labelled("pay-h")) +
    card("", cardHead("wal-h", "key", tx("payout.title"), tx("payout.sub")), wallets + payoutLinks + fine(tx("payout.fine")), labelled("wal-h"))
  );
}

function deviceHtml(state) {
  const s = rec(state.snap);
  const st = rec(s.status);
  const set = rec(s.settings);
  const cache = state.device;
  const loading = !isRecord(cache);
  const d = !loading && hasOwn(cache, "ok") && isRecord(cache.ok) ? cache.ok : null;
  const hw = hasOwn(s, "key_storage") ? hardwareHtml(s.hardware, st.backend, s.key_storage) : hardwareHtml(s.hardware, st.backend);
  const tech =
    `<details id="tech-details" class="breakdown"><summary>${tx("device.technical")}</summary><dl class="hw tech">` +
    infoRow(tx("device.id"), isSet(s.device_id) ? `<span class="mono ltr">${esc(s.device_id)}</span>` : tx("device.notRegistered")) +
    infoRow(tx("hw.deviceKey"), tx(s.key_storage === "tpm" ? "device.keyTpm" : "device.keySoftware")) +
    infoRow(tx("device.trustCeiling"), isSet(s.trust_ceiling) ? esc(s.trust_ceiling) : "—") +
    infoRow(tx("device.sandbox"), isSet(st.sandbox) ? esc(st.sandbox) : tx("device.notUsedYet")) +
    infoRow(tx("device.agentVersion"), isSet(s.version) ? `<span class="ltr">${esc(s.version)}</span>` : "") +
    `</dl></details>`;
  const thisDevice =
    `<section class="card" aria-label="${tx("device.cardLabel")}">${deviceHeadHtml(d)}${hw}` +
    (cappedDevice(s) ? note("warn", "shield", tx("device.capped")) : "") +
    tech +
    fine(tx("device.sandboxFine")) +
    `</section>`;
  const rel = loading ? loadingRow() : d ? reliabilityHtml(d.reliability) : muted(tx("device.relUnavailable"));
  const windows = scheduleSummary(set.schedule);
  const cap = plainNumber(set.daily_cap_hours);
  const schedule =
    (windows.length > 0 ? `<ul class="plain-list">${windows.map((w) => `<li>${icon("calendar")}<span>${esc(w)}</span></li>`).join("")}</ul>` : muted(tx("device.noWindows"))) +
    `<button type="button" class="btn" data-view="settings">${icon("settings")}<span>${tx("device.changeSchedule")}</span></button>` +
    `<p class="small">${isSet(set.daily_cap_hours) && cap !== 0 ? tx("device.dailyLimit", { hours: n0(set.daily_cap_hours) }) : tx("device.noDailyLimit")}</p>`;
  const account =
    `<p>${esc(deviceStateText(d))}</p>` +
    btnRow(
      `<button type="button" class="btn" data-control="pause">${icon("pause")}<span>${tx("device.account.pause")}</span></button>` +
        `<button type="button" class="btn" data-control="resume">${icon("play")}<span>${tx("common.resume")}</span></button>` +
        `<button type="button" class="btn btn-ghost" data-link="devices">${icon("external")}<span>${tx("device.account.manage")}</span></button>`,
    ) +
    fine(tx("device.account.fine"));
  return (
    pageHead(tx("device.title"), tx("device.lede")) +
    thisDevice +
    card("", cardHead("perf-h", "gauge", tx("perf.title"), tx("perf.sub")), perfHtml(s.performance, d, loading), labelled("perf-h")) +
    `<div class="grid-2">` +
    card("", cardHead("bench-h", "bolt", tx("bench.title")), benchHtml(st.benchmark, state.now, set.benchmark_now), labelled("bench-h")) +
    card("", cardHead("rel-h", "shieldCheck", tx("reliability.title")), rel, labelled("rel-h")) +
    `</div>` +
    card("", cardHead("limits-h", "thermo", tx("device.limits.title"), tx("device.limits.sub")), limitsHtml(s.settings), labelled("limits-h")) +
    card("", cardHead("dsched-h", "calendar", tx("schedule.title"), tx("device.scheduleSub", { mode: modeLabel(set.mode) })), schedule, labelled("dsched-h")) +
    card("", cardHead("dacct-h", "user", tx("device.account.title")), account, labelled("dacct-h"))
  );
}

// An update whose install_update call is under way.
const installingUpdate = (u) => isRecord(u) && u.installing === true;

// The update result line: nothing, checking, the error text, or the answer.
function updateHtml(state) {
  const u = state === undefined ? updateState : state;
  if (u === null || u === undefined) return "";
  if (u === "checking") return tx("update.checking");
  if (hasOwn(u, "err")) return outside(u.err);
  const answer = rec(u.ok);
  if (answer.available === true) {
    // While install_update runs, the line says so and its button takes no second click.
    const busy = installingUpdate(u);
    // The release notes are the server's text: escaped, isolated, and kept on their lines.
    const notes = typeof answer.notes === "string" && answer.notes.trim() !== ""
      ? `<div class="update-notes"><strong>${tx("update.notesTitle")}</strong> <span dir="auto" class="update-notes-text">${esc(answer.notes)}</span></div>`
      : "";
    return (
      `<span>${tx(busy ? "update.installing" : "update.available", { version: isSet(answer.version) ? String(answer.version) : "—" })}</span> ` +
      `<button type="button" id="install-update" class="btn btn-sm btn-primary"${busy ? " disabled" : ""}>${icon("download")}<span>${tx("update.install")}</span></button>` +
      notes
    );
  }
  return tx("update.upToDate");
}

// The same as plain text, for the live region: the line itself is drawn anew with every
// redraw, and a region that has just appeared is not spoken.
function updateSpoken(u) {
  if (u === null || u === undefined) return "";
  if (u === "checking") return I18N.t("update.checking");
  if (hasOwn(u, "err")) return agentText(u.err);
  const answer = rec(u.ok);
  if (answer.available === true) return I18N.t(installingUpdate(u) ? "update.installing" : "update.available", { version: isSet(answer.version) ? String(answer.version) : "—" });
  return I18N.t("update.upToDate");
}

const THEMES = Object.freeze([
  ["system", "device", "settings.theme.system"],
  ["light", "sun", "settings.theme.light"],
  ["dark", "moon", "settings.theme.dark"],
]);

function accountHtml(s, state) {
  const signedIn = s.signed_in === true;
  let buttons = `<button type="button" class="btn" data-link="dashboard">${icon("external")}<span>${tx("settings.account.openDashboard")}</span></button>`;
  if (signedIn && !isSet(s.device_id)) buttons += `<button type="button" id="enroll-reset" class="btn btn-ghost">${icon("refresh")}<span>${tx("onboarding.device.startOver")}</span></button>`;
  if (signedIn) buttons += `<button type="button" id="signout" class="btn btn-ghost">${icon("logout")}<span>${tx("settings.account.signOut")}</span></button>`;
  else buttons += `<button type="button" class="btn btn-primary" data-go-onboard="signin">${icon("user")}<span>${tx("common.signIn")}</span></button>`;
  let recover;
  if (state.recoverMsg !== null && state.recoverMsg !== undefined) {
    recover = note("info", "info", outside(state.recoverMsg), "status");
  } else if (state.recoverOpen === true) {
    recover =
      `<div class="field"><label for="recover-code">${tx("settings.recover.codeLabel")}</label>` +
      `<div class="confirm-row"><input type="text" id="recover-code" class="ltr" dir="ltr" data-keep autocomplete="off" spellcheck="false" autocapitalize="off">` +
      `<button type="button" id="recover-send" class="btn btn-primary">${icon("key")}<span>${tx("settings.recover.sign")}</span></button></div></div>`;
  } else {
    recover = `<button type="button" id="recover-start" class="btn">${icon("key")}<span>${tx("settings.recover.start")}</span></button>`;
  }
  return (
    btnRow(buttons) +
    `<div class="sub-block"><h3>${tx("settings.recover.title")}</h3>${muted(tx("settings.recover.hint"))}${recover}</div>` +
    `<details id="repair-details" class="breakdown"><summary>${tx("settings.repair.summary")}</summary>` +
    `<div class="sub-block">${muted(tx("settings.repair.text"))}` +
    `<button type="button" id="repair-identity" class="btn">${icon("refresh")}<span>${tx("settings.repair.button")}</span></button></div></details>`
  );
}

function settingsHtml(state) {
  const s = rec(state.snap);
  const themes = THEMES.map(
    ([mode, ic, label]) =>
      `<button type="button" class="seg-btn" data-theme-set="${mode}" aria-pressed="${state.theme === mode}">${icon(ic)}<span>${tx(label)}</span></button>`,
  ).join("");
  const consent = s.hw_consent === "accepted" ? "settings.privacy.consentAllowed" : s.hw_consent === "refused" ? "settings.privacy.consentRefused" : "settings.privacy.consentNone";
  const privacy =
    `<ul class="plain-list">` +
    ["sandbox", "inputs", "readOnly", "counted"].map((k) => `<li>${icon("check")}<span>${tx(`settings.privacy.${k}`)}</span></li>`).join("") +
    `</ul><dl class="hw">${infoRow(tx("consent.title"), tx(consent))}</dl>` +
    `<button type="button" class="btn btn-ghost" data-link="trust">${icon("external")}<span>${tx("settings.privacy.howVerification")}</span></button>`;
  const info = rec(state.buildInfo);
  const about =
    `<dl class="hw">` +
    infoRow(tx("settings.about.appVersion"), isSet(info.version) ? `<span class="ltr">${esc(info.version)}</span>` : "—") +
    infoRow(tx("device.agentVersion"), isSet(s.version) ? `<span class="ltr">${esc(s.version)}</span>` : "—") +
    infoRow(tx("settings.about.channel"), isSet(info.channel) ? tx("settings.about.channelName", { channel: String(info.channel) }) : "—") +
    infoRow(
      tx("settings.about.build"),
      state.devBuild === true
        ? `<span class="badge badge-dev" title="${tx("common.devBuildTitle")}">${tx("common.devBuild")}</span>`
        : state.devBuild === false
          ? tx("settings.about.release")
          : "—",
    ) +
    `</dl>` +
    `<button type="button" id="check-update" class="btn"${installingUpdate(state.update) ? " disabled" : ""}>${icon("refresh")}<span>${tx("settings.about.check")}</span></button>` +
    `<div id="update-result" class="update-result">${updateHtml(state.update === undefined ? null : state.update)}</div>`;
  const remove =
    muted(tx("settings.remove.text")) +
    `<div class="field"><label for="remove-confirm">${tx("settings.remove.confirmLabel", { word: REMOVE_WORD })}</label>` +
    `<div class="confirm-row"><input type="text" id="remove-confirm" class="narrow ltr" dir="ltr" data-keep autocomplete="off" spellcheck="false" autocapitalize="off">` +
    `<button type="button" id="remove-device" class="btn btn-danger">${icon("trash")}<span>${tx("settings.remove.title")}</span></button></div></div>`;
  return (
    pageHead(tx("settings.title"), tx("settings.lede")) +
    controlsHtml(s.settings, fieldNotes) +
    card("", cardHead("lang-h", "globe", tx("settings.language.title"), tx("settings.language.sub")), languageHtml(state.savedLocale, state.systemLocale, I18N.LOCALES), labelled("lang-h")) +
    card("", cardHead("startup-h", "power", tx("settings.startup")), state.autostart || "", labelled("startup-h")) +
    card(
      "",
      cardHead("theme-h", "sun", tx("settings.theme.title"), tx("settings.theme.sub")),
      `<div class="segmented" role="group" aria-label="${tx("settings.theme.group")}">${themes}</div>`,
      labelled("theme-h"),
    ) +
    card("", cardHead("privacy-h", "shield", tx("settings.privacy.title")), privacy, labelled("privacy-h")) +
    card(
      "",
      cardHead("account-h", "user", tx("settings.account.title"), tx(s.signed_in === true ? "settings.account.signedIn" : "settings.account.notSignedIn")),
      accountHtml(s, state),
      labelled("account-h"),
    ) +
    card("", cardHead("about-h", "info", tx("settings.about.title"), tx("settings.about.sub")), about, labelled("about-h")) +
    card("card-danger", cardHead("remove-h", "trash", tx("settings.remove.title")), remove, labelled("remove-h"))
  );
}

// ---- Page side -------------------------------------------------------------------------

function viewState() {
  return {
    snap,
    now: Date.now(),
    estimate: estimateCache,
    earn: earnCache,
    wallets: walletCache,
    device: deviceCache,
    theme: currentTheme(),
    savedLocale: savedLocale(),
    systemLocale: systemLocale(),
    autostart: autostartHtml(),
    buildInfo,
    devBuild: buildKnown ? devBuild : null, // not yet known: neither
    update: updateState,
    recoverOpen,
    recoverMsg,
  };
}

function renderLoading() {
  return loadingHtml();
}
function renderAgentDown() {
  return agentDownHtml(rec(snap).error, startError);
}
function renderHome() {
  return homeHtml(viewState());
}
function renderEarnings() {
  return earningsHtmlView(viewState());
}
function renderDevice() {
  return deviceHtml(viewState());
}
function renderSettings() {
  return settingsHtml(viewState());
}
