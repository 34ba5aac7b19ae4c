// ---- Setup flow ------------------------------------------------------------------------
// Three visible steps, "Welcome", "Sign in" and "This device" (the last one holding the
// setup steps "consent" and "device"), drawn from the latest status snapshot so that the
// screens follow the agent's sign-in and registration by themselves. The screen builders
// below are pure (values in, markup out) and load in Node without a document; the wrappers
// at the end read the page state and are what the frame calls:
//   renderOnboarding(), trackEnroll(snap) (36-enroll.js), loadAutostart(),
//   attachSetupHandlers()

const STEP_INDEX = Object.freeze({ welcome: 0, signin: 1, consent: 2, device: 2 });
const STEP_LABELS = Object.freeze(["onboarding.steps.welcome", "onboarding.steps.signin", "onboarding.steps.device"]);
const STEP_TOTAL = 3;

// The two binding documents: link kind and title. The titles stay English in every locale.
const LEGAL_DOCS = Object.freeze([
  ["contributor_agreement", "Brenvo Compute Contributor Agreement"],
  ["acceptable_use", "Brenvo Compute Acceptable Use Policy"],
]);

// Sign-in error codes with a text of the page's own; any other shows the agent's message.
const ENROLL_ERRORS = Object.freeze({
  signin_expired: "onboarding.device.errors.signinExpired",
  no_answer: "onboarding.device.errors.noAnswer",
  key_changed: "onboarding.device.errors.keyChanged",
});

// The welcome step's disclosures, in order: icon and message.
const DISCLOSURES = Object.freeze([
  ["shield", "onboarding.welcome.items.sandbox"],
  ["eye", "onboarding.welcome.items.inputs"],
  ["bolt", "onboarding.welcome.items.electricity"],
  ["wifiOff", "onboarding.welcome.items.provider"],
  ["info", "onboarding.welcome.items.taxes"],
  ["check", "onboarding.welcome.items.dollars"],
  ["hourglass", "onboarding.welcome.items.probation"],
  ["settings", "onboarding.welcome.items.defaults"],
]);

// How close to the end (in px) counts as having read the disclosures.
const SCROLL_SLACK_PX = 8;

// Start at sign-in as last read from the host or set here; null until then.
let autostartState = null;

// A snapshot that holds an error (the agent did not answer) counts as no snapshot.
const liveSnap = (s) => (isRecord(s) && !isSet(s.error) ? s : null);

const stepEyebrow = (current) => `<p class="eyebrow">${tx("onboarding.step", { current, total: STEP_TOTAL })}</p>`;
const successMark = () => `<span class="success-mark" aria-hidden="true">${icon("check")}</span>`;

// ---- Pieces ----------------------------------------------------------------------------

// The ordered list of the three visible steps.
function stepsHtml(step) {
  const current = hasOwn(STEP_INDEX, step) ? STEP_INDEX[step] : 0;
  const items = STEP_LABELS.map((key, i) => {
    const done = i < current;
    const here = i === current;
    const dot = done ? icon("check") : esc(num(i + 1));
    return (
      `<li${done ? ' class="done"' : ""}${here ? ' aria-current="step"' : ""}>` +
      `<span class="step-dot" aria-hidden="true">${dot}</span><span class="step-label">${tx(key)}</span></li>`
    );
  });
  return `<ol class="stepper" aria-label="${tx("onboarding.progress", { current: current + 1, total: STEP_TOTAL })}">${items.join("")}</ol>`;
}

// The lead-in, the two English titles as link buttons, and in other locales a note that
// the English text binds. The addresses come from the agent through open_link.
function legalDocsHtml(leadKey, leadClass) {
  const links = LEGAL_DOCS.map(
    ([kind, title]) =>
      `<button type="button" class="linklike ltr" lang="en" dir="ltr" data-link="${kind}">${esc(title)}${icon("external")}</button>`,
  ).join("");
  const binding = I18N.locale() !== "en" ? `<p class="muted small">${tx("legal.englishBinding")}</p>` : "";
  return `<div class="legal"><p${leadClass ? ` class="${esc(leadClass)}"` : ""}>${tx(leadKey)}</p><div class="legal-links">${links}</div>${binding}</div>`;
}

// The text shown for a sign-in error: the page's own for a known code, else the agent's.
function enrollErrorText(si) {
  const s = rec(si);
  const key = lookup(ENROLL_ERRORS, s.code);
  return key ? I18N.t(key) : isSet(s.message) ? String(s.message) : "";
}

// True for a device enrolled as capped: the server's ceiling when it says so, else a
// device without its key in the hardware security chip.
function cappedDevice(s) {
  const r = rec(s);
  if (isSet(r.trust_ceiling)) return r.trust_ceiling === "capped";
  return r.key_storage !== "tpm";
}

// The start-at-sign-in switch. Unknown state: on until the user has decided (setup
// proposes "on").
function autostartSwitchHtml(state, decided) {
  const on = state === true || state === false ? state : decided !== true;
  return (
    `<div class="switch-row"><label for="autostart" class="switch-label"><strong id="autostart-title">${tx("autostart.title")}</strong>` +
    `<span class="muted small" id="autostart-hint">${tx("autostart.hint")}</span></label>` +
    `<input type="checkbox" class="switch" id="autostart" role="switch"${titled("autostart")}${on ? " checked" : ""}></div>`
  );
}

// ---- Step bodies -----------------------------------------------------------------------

function welcomeHtml() {
  const items = DISCLOSURES.map(([ic, key]) => `<li>${icon(ic)}<span>${I18N.rich(key, null, { b: TAG_B })}</span></li>`).join("");
  return (
    `${MARK}${stepEyebrow(1)}<h1>${tx("onboarding.welcome.title")}</h1><p class="lede">${tx("onboarding.welcome.lede")}</p>` +
    `<div id="disclosure" class="disclosure" tabindex="0" role="region" aria-label="${tx("onboarding.welcome.regionLabel")}"><ul>${items}</ul></div>` +
    `<p id="scroll-hint" class="scroll-hint">${tx("onboarding.welcome.scrollHint")}</p>` +
    btnRow(
      `<button type="button" id="agree" class="btn btn-primary btn-lg end" disabled>` +
        `<span>${tx("onboarding.welcome.agree")}</span>${icon("arrow")}</button>`,
    )
  );
}

function signinStepHtml(snapshot) {
  const s = liveSnap(snapshot);
  const si = s && isRecord(s.signin) ? s.signin : null;
  let html = stepEyebrow(2);
  if (s && s.signed_in === true && si && si.state !== "pending") {
    return (
      successMark() +
      html +
      `<h1>${tx("onboarding.signin.doneTitle")}</h1><p class="lede">${tx("onboarding.signin.doneLede")}</p>` +
      btnRow(`<button type="button" class="btn btn-primary btn-lg end" data-go="device"><span>${tx("common.continue")}</span>${icon("arrow")}</button>`)
    );
  }
  if (si && si.state === "pending") {
    return (
      html +
      `<h1>${tx("onboarding.signin.pendingTitle")}</h1><p class="lede">${tx("onboarding.signin.pendingLede")}</p>` +
      `<div class="code-wrap"><div class="code-box" role="group" dir="ltr" aria-label="${tx("onboarding.signin.codeLabel")}">${esc(si.user_code)}</div></div>` +
      btnRow(`<button type="button" class="btn btn-primary btn-lg" data-link="signin">${icon("external")}<span>${tx("onboarding.signin.openPage")}</span></button>`) +
      loadingRow(tx("onboarding.signin.waiting")) +
      muted(tx("onboarding.signin.readOnly"))
    );
  }
  html +=
    `<span class="setup-icon" aria-hidden="true">${icon("user")}</span>` +
    `<h1>${tx("common.signIn")}</h1><p class="lede">${tx("onboarding.signin.lede")}</p>`;
  if (si && si.state === "error") html += note("danger", "alert", outside(enrollErrorText(si)), "alert");
  if (isRecord(snapshot) && isSet(snapshot.error)) html += note("warn", "alert", outside(snapshot.error));
  return (
    html +
    legalDocsHtml("onboarding.signin.terms", "small muted") +
    btnRow(
      `<button type="button" class="btn" data-go="welcome">${tx("common.back")}</button>` +
        `<button type="button" id="signin-start" class="btn btn-primary btn-lg end">${icon("user")}<span>${tx("onboarding.signin.start")}</span></button>`,
    )
  );
}

// Which screen the third step shows, first match wins: "signin-first", "consent",
// "enroll" (not registered) or "done" (registered).
function deviceScreen(snapshot, step) {
  const s = liveSnap(snapshot);
  if (!s || s.signed_in !== true) return "signin-first";
  const si = rec(s.signin);
  const registered = isSet(s.device_id) || si.state === "done";
  if (step === "consent") return "consent";
  if (!registered && (si.state === "consent_required" || (s.hw_consent !== "accepted" && si.state !== "blocked"))) return "consent";
  return registered ? "done" : "enroll";
}

// The consent screen: the agent's text word for word, marked English, left to right.
function consentHtml(consent, hwConsent) {
  if (!isRecord(consent)) return loadingRow();
  if (isSet(consent.error)) {
    return note("danger", "alert", outside(consent.error), "alert") + btnRow(`<button type="button" class="btn" data-go="signin">${tx("common.back")}</button>`);
  }
  let html =
    `<p class="eyebrow">${tx("onboarding.stepPermission", { current: 3, total: STEP_TOTAL })}</p>` +
    `<h1>${tx("consent.title")}</h1><p class="lede">${tx("consent.lede")}</p>`;
  if (I18N.locale() !== "en") html += note("info", "info", tx("consent.englishBinding"));
  html += `<div class="consent-text" lang="en" dir="ltr">${esc(consent.text)}</div>`;
  html += muted(isSet(consent.version) ? txWhole("consent.sentOnly", null, "version", consent.version) : tx("consent.sentOnly", { version: "—" }));
  if (hwConsent === "refused") html += note("warn", "alert", outside(consent.refused_message), "alert");
  return (
    html +
    legalDocsHtml("legal.linkAccept", "small") +
    btnRow(
      `<button type="button" class="btn" data-go="signin">${tx("common.back")}</button>` +
        `<button type="button" id="consent-refuse" class="btn end">${tx("consent.refuse")}</button>` +
        `<button type="button" id="consent-accept" class="btn btn-primary btn-lg">${icon("check")}<span>${tx("consent.accept")}</span></button>`,
    )
  );
}

const registerButton = (labelKey, primary) =>
  `<button type="button" class="btn${primary ? " btn-primary" : ""}" data-replace="">${tx(labelKey)}</button>`;
const linkButton = (kind, labelKey, primary) =>
  `<button type="button" class="btn${primary ? " btn-primary" : ""}" data-link="${kind}">${icon("external")}<span>${tx(labelKey)}</span></button>`;

// The way out of each refusal: reason (a catalogue key, or null for the agent's message),
// own buttons, and whether "Try again" is offered.
const BLOCKED = Object.freeze({
  hardware_in_use: [null, () => linkButton("devices", "onboarding.device.blocked.openDevices"), true],
  device_limit: [
    null,
    () => linkButton("verify", "onboarding.device.blocked.verify") + linkButton("devices", "onboarding.device.blocked.manage"),
    true,
  ],
  consent_refused: [null, () => `<button type="button" class="btn btn-primary" data-go="consent">${tx("onboarding.device.blocked.reviewPermission")}</button>`, false],
  consent_required: [null, () => `<button type="button" class="btn btn-primary" data-go="consent">${tx("onboarding.device.blocked.reviewPermission")}</button>`, false],
  replace_not_confirmed: [null, () => registerButton("onboarding.device.blocked.registerNew", true), false],
  hw_ids_required: ["onboarding.device.blocked.reasonHwIds", () => "", true],
  attestation_invalid: ["onboarding.device.blocked.reasonAttestation", () => "", true],
});

// The enrolment screen, for the snapshot's SigninState and the page's own enrolment record.
function enrollStepHtml(signin, ui) {
  const si = rec(signin);
  const u = rec(ui);
  const state = si.state;
  const row = (own) =>
    btnRow(
      `<button type="button" id="enroll-back" class="btn">${tx("onboarding.device.error.backToSignin")}</button>` +
        `<button type="button" id="enroll-reset" class="btn btn-ghost">${tx("onboarding.device.startOver")}</button>` +
        (own ? `<span class="end btn-row">${own}</span>` : ""),
    );
  const failure = (textHtml) =>
    `<h1>${tx("onboarding.device.error.title")}</h1>${note("danger", "alert", textHtml, "alert")}` +
    row(registerButton("onboarding.device.error.tryAgain", true));
  let html = stepEyebrow(3);
  if (u.timedOut === true) return html + failure(tx("onboarding.device.timeout"));
  if (u.busy === true || state === "enrolling") {
    return (
      html +
      `<h1>${tx("onboarding.device.enrolling.title")}</h1>` +
      loadingRow(tx("onboarding.device.enrolling.creating")) +
      row("")
    );
  }
  if (state === "choose_replace") {
    const list = Array.isArray(si.candidates) ? si.candidates : [];
    const choices = list.map((c) => {
      const cand = rec(c);
      const name = isSet(cand.name) ? String(cand.name) : I18N.t("onboarding.device.replace.unnamed");
      const seen = isSet(cand.last_seen_day) ? `<span class="muted small">${tx("onboarding.device.replace.lastSeen", { date: day(cand.last_seen_day) })}</span>` : "";
      return (
        `<button type="button" class="choice" data-replace="${esc(cand.device_id)}">${icon("device")}` +
        `<span><strong>${tx("onboarding.device.replace.item", { name })}</strong>${seen}</span></button>`
      );
    });
    choices.push(
      `<button type="button" class="choice choice-new" data-replace="">${icon("sparkle")}` +
        `<span><strong>${tx("onboarding.device.replace.new")}</strong><span class="muted small">${tx("onboarding.device.replace.newHint")}</span></span></button>`,
    );
    return (
      html +
      `<h1>${tx("onboarding.device.replace.title")}</h1><p class="lede">${tx("onboarding.device.replace.lede", { count: list.length })}</p>` +
      `<div class="choices">${choices.join("")}</div>` +
      legalDocsHtml("legal.linkAccept", "small") +
      row("")
    );
  }
  if (state === "blocked") {
    const [reasonKey, own, retry] = lookup(BLOCKED, si.code) || [null, () => "", true];
    const reason = reasonKey ? tx(reasonKey) : outside(si.message);
    return (
      html +
      `<h1>${tx("onboarding.device.blocked.title")}</h1>${note("warn", "alert", reason, "alert")}` +
      row(own() + (retry ? registerButton("onboarding.device.error.tryAgain", true) : ""))
    );
  }
  if (state === "error") return html + failure(outside(enrollErrorText(si)));
  if (!isSet(state) || state === "idle" || state === "done") {
    return (
      html +
      `<h1>${tx("onboarding.device.ready.title")}</h1><p class="lede">${tx("onboarding.device.ready.lede")}</p>` +
      row(registerButton("onboarding.device.ready.button", true))
    );
  }
  return html + failure(isSet(si.message) ? outside(si.message) : tx("onboarding.device.unknownState", { state: String(state) }));
}

// The done screen: what this computer reports, its benchmark, start at sign-in, a summary.
function doneStepHtml(s, autostartHtmlText, now) {
  const st = rec(s.status);
  const set = rec(s.settings);
  const hw = hasOwn(s, "key_storage") ? hardwareHtml(s.hardware, st.backend, s.key_storage) : hardwareHtml(s.hardware, st.backend);
  const summaryKey = set.never_on_battery === true ? "onboarding.device.done.summaryBattery" : "onboarding.device.done.summary";
  return (
    successMark() +
    stepEyebrow(3) +
    `<h1>${tx("onboarding.device.done.title")}</h1><p class="lede">${tx("onboarding.device.done.lede")}</p>` +
    `<div class="panels">` +
    `<section class="panel" aria-labelledby="done-hw-h"><h2 id="done-hw-h">${tx("device.thisComputer")}</h2>${hw}` +
    muted(tx("onboarding.device.done.infoOnly")) +
    (cappedDevice(s) ? note("warn", "shield", tx("device.capped")) : "") +
    `</section>` +
    `<section class="panel" aria-labelledby="done-bench-h"><h2 id="done-bench-h">${tx("bench.title")}</h2>${benchHtml(st.benchmark, now, set.benchmark_now)}</section>` +
    `</div>` +
    `<section class="panel">${autostartHtmlText}</section>` +
    `<p class="small">${tx(summaryKey, { minutes: n0(set.idle_minutes), temp: n0(set.temp_cap_c) })}</p>` +
    btnRow(`<button type="button" class="btn btn-primary btn-lg end" data-go="">${tx("onboarding.device.done.open")}</button>`)
  );
}

// The third visible step, from the page's state: {snap, step, consent, enroll, autostart}.
function renderDeviceStep(state) {
  const s = rec(state);
  const screen = deviceScreen(s.snap, s.step);
  if (screen === "signin-first") {
    return (
      stepEyebrow(3) +
      `<h1>${tx("onboarding.device.signInFirst.title")}</h1><p class="lede">${tx("onboarding.device.signInFirst.lede")}</p>` +
      btnRow(`<button type="button" class="btn btn-primary btn-lg end" data-go="signin">${tx("onboarding.device.signInFirst.button")}</button>`)
    );
  }
  if (screen === "consent") return consentHtml(s.consent, s.snap.hw_consent);
  if (screen === "enroll") return enrollStepHtml(s.snap.signin, s.enroll);
  return doneStepHtml(s.snap, s.autostart || "", s.now === undefined ? Date.now() : s.now);
}

// The whole setup screen: the stepper, then a card with the step's body.
function onboardingHtml(state) {
  const s = rec(state);
  const step = hasOwn(STEP_INDEX, s.step) ? s.step : "welcome";
  let body;
  if (step === "welcome") body = welcomeHtml();
  else if (step === "signin") body = signinStepHtml(s.snap);
  else body = renderDeviceStep(s);
  return `${stepsHtml(step)}<section class="setup-card setup-${step}">${body}</section>`;
}

// ---- Page side -------------------------------------------------------------------------

const autostartDecided = () => store.get("brenvo.autostart_decided", false) === true;
const autostartHtml = () => autostartSwitchHtml(autostartState, autostartDecided());

function renderOnboarding() {
  const state = { snap, step: onboardStep, consent: consentCache, enroll: enrollUi, autostart: autostartHtml(), now: Date.now() };
  // Drawing the consent screen starts its text's load when it is not there yet.
  if (onboardStep !== "welcome" && onboardStep !== "signin" && deviceScreen(snap, onboardStep) === "consent" && consentCache === null) {
    loadConsent();
  }
  return onboardingHtml(state);
}

// Enter a setup step, or finish setup when the name is empty or none.
function goStep(name) {
  const finishing = name === "" || name === null || name === undefined;
  const sw = byIdInMain("autostart");
  if (finishing && sw && host && !autostartDecided()) setAutostart(sw.checked);
  onboardStep = finishing ? null : normStep(name);
  if (finishing) {
    store.set("brenvo.onboarded", true);
    setView("home");
    return;
  }
  store.set("brenvo.step", onboardStep);
  if (onboardStep === "consent" || onboardStep === "device") loadConsent();
  enterMain();
}

// The Settings view's loader: the host's start-at-sign-in state, once the user decided.
async function loadAutostart() {
  if (!host || !autostartDecided()) return;
  try {
    autostartState = (await invoke("autostart_get", {})) === true;
  } catch (e) {
    return; // the switch stays as drawn
  }
  const sw = byIdInMain("autostart");
  if (sw) sw.checked = autostartState;
  render();
}

async function setAutostart(enabled) {
  store.set("brenvo.autostart_decided", true);
  try {
    autostartState = (await invoke("autostart_set", { enabled: enabled === true })) === true;
    announce(I18N.t(autostartState ? "autostart.on" : "autostart.off"));
  } catch (e) {
    const text = I18N.t("autostart.failed", { error: errText(e) });
    announce(text);
    toast(text, "danger");
  }
  const sw = byIdInMain("autostart");
  if (sw && autostartState !== null) sw.checked = autostartState;
}

// ---- The welcome step's scroll gate ----------------------------------------------------

function openGate() {
  const agree = byIdInMain("agree");
  if (agree && agree.disabled) agree.disabled = false;
  const hint = byIdInMain("scroll-hint");
  if (hint) hint.textContent = "";
}

const readToEnd = (el) => el.scrollTop + el.clientHeight >= el.scrollHeight - SCROLL_SLACK_PX;

function attachSetupHandlers() {
  // Scroll events do not bubble: listen in the capture phase and look at the list only.
  document.addEventListener(
    "scroll",
    (ev) => {
      const el = ev.target;
      if (el instanceof Element && el.id === "disclosure" && mainEl.contains(el) && readToEnd(el)) openGate();
    },
    true,
  );
  // After every repaint: a list that has nothing to scroll opens the gate at once.
  new MutationObserver(() => {
    const list = byIdInMain("disclosure");
    const agree = byIdInMain("agree");
    if (list && agree && agree.disabled && list.scrollHeight <= list.clientHeight + SCROLL_SLACK_PX) openGate();
  }).observe(mainEl, { childList: true });
}
