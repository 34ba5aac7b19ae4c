"use strict";
// The setup flow's screens without a document: the stepper, the welcome step, the three
// sign-in screens, the third step's first-match rule, the consent text shown word for word,
// every variant of the enrolment screen with the blocked table row by row, the done
// screen and the start-at-sign-in switch.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { loadPage, EN, UI, markupText } = require("./support/page-vm.js");

const FILES = ["10-helpers.js", "15-agent-texts.js", "20-cards.js", "30-views.js", "35-setup.js", "36-enroll.js", "37-settings-forms.js"];
const page = loadPage({ files: FILES });
const t = (key, vars) => page.I18N.t(key, vars);
const AR = JSON.parse(fs.readFileSync(path.join(UI, "locales", "ar.json"), "utf8"));

const text = markupText;
const has = (html, needle) => html.includes(needle);
// A plain text shown in the markup (escapes undone).
const hasT = (html, plain) => text(html).includes(plain);
const ids = (html) => [...html.matchAll(/\sid="([^"]+)"/g)].map((m) => m[1]);
// The own buttons of a screen, in order: their hook attribute and label.
const buttons = (html) =>
  [...html.matchAll(/<button type="button" ([^>]*)>(.*?)<\/button>/g)].map((m) => {
    const hook = /(id|data-[a-z-]+)="([^"]*)"/.exec(m[1]);
    return `${hook[1]}=${hook[2]}:${text(m[2])}`;
  });

// Runs `fn` with the page in Arabic, then back in English.
function inArabic(fn) {
  page.I18N.use("ar", AR, EN);
  try {
    return fn();
  } finally {
    page.I18N.use("en", EN, EN);
  }
}

const signedIn = (signin, more) => ({ signed_in: true, device_id: null, hw_consent: "accepted", signin, ...more });

test("stepsHtml: done steps show a check, the current one its number and aria-current", () => {
  const rows = [
    ["welcome", 0, 1],
    ["signin", 1, 2],
    ["consent", 2, 3],
    ["device", 2, 3],
  ];
  for (const [step, done, current] of rows) {
    const html = page.stepsHtml(step);
    assert.equal((html.match(/class="done"/g) || []).length, done, step);
    assert.equal((html.match(/aria-current="step"/g) || []).length, 1, step);
    assert.ok(has(html, `aria-label="${t("onboarding.progress", { current, total: 3 })}"`), step);
    assert.deepEqual(
      [...html.matchAll(/class="step-label">([^<]*)/g)].map((m) => m[1]),
      [t("onboarding.steps.welcome"), t("onboarding.steps.signin"), t("onboarding.steps.device")],
    );
  }
  const html = page.stepsHtml("signin");
  assert.match(html, /<li class="done"><span class="step-dot" aria-hidden="true"><svg class="i i-check"/);
  assert.match(html, /<li aria-current="step"><span class="step-dot" aria-hidden="true">2</);
  assert.match(html, /<li><span class="step-dot" aria-hidden="true">3</);
  // In Arabic the numbers are formatted in the locale.
  inArabic(() => assert.ok(page.stepsHtml("welcome").includes(`>${page.I18N.fmt.number(1)}<`)));
});

test("the welcome step: eight disclosures in order in a focusable region, the button drawn disabled", () => {
  const html = page.onboardingHtml({ step: "welcome", snap: null });
  assert.match(html, /<div id="disclosure" class="disclosure" tabindex="0" role="region" aria-label="What you should know">/);
  const icons = [...html.slice(html.indexOf('id="disclosure"')).matchAll(/<li><svg class="i i-([a-zA-Z]+)/g)].map((m) => m[1]);
  assert.deepEqual(icons, ["shield", "eye", "bolt", "wifiOff", "info", "check", "hourglass", "settings"]);
  assert.ok(has(html, "<strong>What runs.</strong>"), "the b tags become strong text");
  assert.ok(has(html, `<p id="scroll-hint" class="scroll-hint">${t("onboarding.welcome.scrollHint")}</p>`));
  assert.match(html, /<button type="button" id="agree" class="[^"]*" disabled>/);
  assert.ok(hasT(html, t("onboarding.step", { current: 1, total: 3 })));
  // The step's markup does not depend on the snapshot: polls do not repaint it.
  assert.equal(page.onboardingHtml({ step: "welcome", snap: { signed_in: true } }), html);
});

test("the sign-in step: start, pending (also when signed in) and signed-in screens", () => {
  const start = page.signinStepHtml(null);
  assert.deepEqual(buttons(start).slice(-2), [`data-go=welcome:${t("common.back")}`, `id=signin-start:${t("onboarding.signin.start")}`]);
  assert.ok(hasT(start, t("onboarding.signin.terms")));
  assert.ok(has(start, 'data-link="contributor_agreement"') && has(start, 'data-link="acceptable_use"'));

  const code = "AB<C-1&2";
  for (const signed of [false, true]) {
    const pending = page.signinStepHtml({ signed_in: signed, signin: { state: "pending", user_code: code } });
    assert.ok(hasT(pending, t("onboarding.signin.pendingTitle")), `signed_in ${signed}: the code screen`);
    assert.ok(has(pending, `<div class="code-box" role="group" dir="ltr" aria-label="Sign-in code">AB&lt;C-1&amp;2</div>`));
    assert.deepEqual(buttons(pending), [`data-link=signin:${t("onboarding.signin.openPage")}`]);
  }
  const done = page.signinStepHtml({ signed_in: true, signin: { state: "idle" } });
  assert.ok(hasT(done, t("onboarding.signin.doneTitle")));
  assert.deepEqual(buttons(done), [`data-go=device:${t("common.continue")}`]);
  // Signed in without any signin record: the start screen.
  assert.ok(has(page.signinStepHtml({ signed_in: true }), 'id="signin-start"'));

  // An error state shows a danger note; the agent down, a warning note with its text.
  const failed = page.signinStepHtml({ signed_in: false, signin: { state: "error", code: "signin_expired", message: "expired" } });
  assert.match(failed, /note-danger" role="alert">.*Your sign-in has expired\. Sign in again\./);
  const down = page.signinStepHtml({ error: "agent <not> running" });
  assert.match(down, /note-warn">.*agent &lt;not&gt; running/);
  assert.ok(has(down, 'id="signin-start"'));
});

test("deviceScreen: first match wins", () => {
  const rows = [
    [null, "device", "signin-first"],
    [{ error: "down" }, "device", "signin-first"],
    [{ signed_in: false, device_id: "d1" }, "device", "signin-first"],
    [{ signed_in: "true" }, "consent", "signin-first"],
    [signedIn({ state: "done" }), "consent", "consent"],
    [signedIn({ state: "consent_required" }), "device", "consent"],
    [signedIn({ state: "idle" }, { hw_consent: null }), "device", "consent"],
    [signedIn({ state: "idle" }, { hw_consent: "refused" }), "device", "consent"],
    [signedIn({ state: "blocked", code: "consent_refused" }, { hw_consent: "refused" }), "device", "enroll"],
    [signedIn({ state: "idle" }), "device", "enroll"],
    [signedIn({ state: "choose_replace" }), "device", "enroll"],
    [signedIn({ state: "done" }, { hw_consent: null }), "device", "done"],
    [signedIn({ state: "idle" }, { device_id: "dev_1", hw_consent: null }), "device", "done"],
    [signedIn({ state: "consent_required" }, { device_id: "dev_1" }), "device", "done"],
  ];
  for (const [snap, step, screen] of rows) assert.equal(page.deviceScreen(snap, step), screen, JSON.stringify([snap, step]));
  const first = page.renderDeviceStep({ snap: null, step: "device" });
  assert.ok(hasT(first, t("onboarding.device.signInFirst.title")));
  assert.deepEqual(buttons(first), [`data-go=signin:${t("onboarding.device.signInFirst.button")}`]);
});

test("consentHtml: the agent's text word for word, marked English and left to right", () => {
  const consent = { text: "Line one\n\n  indented <b>&amp; \"quoted\"</b>\tend", version: "v<2>", text_sha256: "ab", refused_message: "Refused <here>" };
  const html = page.consentHtml(consent, null);
  const box = /<div class="consent-text" lang="en" dir="ltr">([\s\S]*?)<\/div>/.exec(html);
  assert.ok(box);
  assert.equal(box[1], "Line one\n\n  indented &lt;b&gt;&amp;amp; &quot;quoted&quot;&lt;/b&gt;\tend", "escaped, white space kept");
  assert.ok(hasT(html, t("onboarding.stepPermission", { current: 3, total: 3 })));
  assert.ok(has(html, 'Version <span class="whole" dir="ltr">v&lt;2&gt;</span>.'), "the version isolated and escaped inside the sentence");
  assert.ok(!hasT(html, t("consent.englishBinding")), "no binding note in English");
  assert.ok(!has(html, "Refused"), "no refusal note before a refusal");
  assert.deepEqual(buttons(html).slice(-3), [`data-go=signin:${t("common.back")}`, `id=consent-refuse:${t("consent.refuse")}`, `id=consent-accept:${t("consent.accept")}`]);
  assert.match(page.consentHtml(consent, "refused"), /note-warn" role="alert">.*Refused &lt;here&gt;/);
  inArabic(() => {
    const ar = page.consentHtml(consent, null);
    assert.ok(hasT(ar, page.I18N.t("consent.englishBinding")));
    assert.ok(hasT(ar, page.I18N.t("legal.englishBinding")));
    assert.ok(has(ar, "Line one\n\n  indented"), "the text itself is never translated");
    assert.ok(has(ar, ">Brenvo Compute Contributor Agreement<"), "nor the titles");
  });
  assert.ok(has(page.consentHtml(null, null), t("common.loading")));
  const failed = page.consentHtml({ error: "no <consent>" }, null);
  assert.match(failed, /note-danger" role="alert">.*no &lt;consent&gt;/);
  assert.ok(!has(failed, "consent-accept"));
});

test("legalDocsHtml: English titles left to right with the outbound icon, the lead-in translated", () => {
  const html = page.legalDocsHtml("legal.linkAccept", "small");
  assert.ok(has(html, `<p class="small">${t("legal.linkAccept")}</p>`));
  assert.deepEqual(
    [...html.matchAll(/<button type="button" class="linklike ltr" lang="en" dir="ltr" data-link="([a-z_]+)">([^<]+)<svg class="i i-external"/g)].map((m) => [m[1], m[2]]),
    [
      ["contributor_agreement", "Brenvo Compute Contributor Agreement"],
      ["acceptable_use", "Brenvo Compute Acceptable Use Policy"],
    ],
  );
});

test("enrollStepHtml: time-out, running, ready, error and unknown states", () => {
  const idleUi = { seq: 3, busy: false, timedOut: false, since: 0 };
  const tail = [`id=enroll-back:${t("onboarding.device.error.backToSignin")}`, `id=enroll-reset:${t("onboarding.device.startOver")}`];
  const tryAgain = `data-replace=:${t("onboarding.device.error.tryAgain")}`;
  const failure = (html, message) => {
    assert.ok(hasT(html, t("onboarding.device.error.title")));
    assert.ok(text(html).includes(message), message);
    assert.match(html, /note-danger" role="alert"/);
    assert.deepEqual(buttons(html), [...tail, tryAgain]);
  };
  // The time-out wins over everything, the agent's state included.
  failure(page.enrollStepHtml({ state: "choose_replace", candidates: [] }, { ...idleUi, timedOut: true, busy: true }), t("onboarding.device.timeout"));
  for (const [si, ui] of [
    [{ state: "idle" }, { ...idleUi, busy: true }],
    [{ state: "enrolling" }, idleUi],
  ]) {
    const html = page.enrollStepHtml(si, ui);
    assert.ok(hasT(html, t("onboarding.device.enrolling.title")));
    assert.match(html, /role="status"><span class="spinner"/);
    assert.deepEqual(buttons(html), tail, "no own buttons");
  }
  for (const si of [{}, { state: "idle" }, { state: "done" }, null]) {
    const html = page.enrollStepHtml(si, idleUi);
    assert.ok(hasT(html, t("onboarding.device.ready.title")), JSON.stringify(si));
    assert.deepEqual(buttons(html), [...tail, `data-replace=:${t("onboarding.device.ready.button")}`]);
  }
  failure(page.enrollStepHtml({ state: "error", code: "no_answer", message: "x" }, idleUi), t("onboarding.device.errors.noAnswer"));
  failure(page.enrollStepHtml({ state: "error", code: "key_changed" }, idleUi), t("onboarding.device.errors.keyChanged"));
  failure(page.enrollStepHtml({ state: "error", code: "other", message: "Server said <no>" }, idleUi), "Server said <no>");
  failure(page.enrollStepHtml({ state: "warp", message: "Odd step" }, idleUi), "Odd step");
  failure(
    page.enrollStepHtml({ state: "warp" }, idleUi),
    "The app reported a step it doesn't recognize (warp). Try again, or start over.",
  );
  // An error without message and without a mapped code: an empty note.
  assert.match(page.enrollStepHtml({ state: "error", code: "zzz" }, idleUi), /role="alert"><svg[^>]*><path[^>]*\/><\/svg><div class="note-text"><span dir="auto"><\/span><\/div>/);
});

test("enrollStepHtml: the replace choice lists the candidates in the agent's order", () => {
  const si = {
    state: "choose_replace",
    candidates: [
      { device_id: "dev_b", name: "Office <PC>", last_seen_day: "2026-10-02" },
      { device_id: "dev_a", name: "", last_seen_day: null },
    ],
  };
  const html = page.enrollStepHtml(si, {});
  assert.ok(hasT(html, t("onboarding.device.replace.lede", { count: 2 })));
  assert.deepEqual(buttons(html), [
    `data-replace=dev_b:Replace “Office <PC>” ${t("onboarding.device.replace.lastSeen", { date: page.day("2026-10-02") })}`,
    `data-replace=dev_a:Replace “${t("onboarding.device.replace.unnamed")}”`,
    `data-replace=:${t("onboarding.device.replace.new")} ${t("onboarding.device.replace.newHint")}`,
    'data-link=contributor_agreement:Brenvo Compute Contributor Agreement',
    'data-link=acceptable_use:Brenvo Compute Acceptable Use Policy',
    `id=enroll-back:${t("onboarding.device.error.backToSignin")}`,
    `id=enroll-reset:${t("onboarding.device.startOver")}`,
  ]);
  assert.match(html, /class="choice choice-new" data-replace=""/);
  assert.ok(has(page.enrollStepHtml({ state: "choose_replace", candidates: [{ device_id: "x" }] }, {}), t("onboarding.device.replace.lede", { count: 1 })));
});

test("enrollStepHtml: the blocked table, row by row", () => {
  const msg = "Agent's reason";
  const back = [`id=enroll-back:${t("onboarding.device.error.backToSignin")}`, `id=enroll-reset:${t("onboarding.device.startOver")}`];
  const retry = `data-replace=:${t("onboarding.device.error.tryAgain")}`;
  const review = `data-go=consent:${t("onboarding.device.blocked.reviewPermission")}`;
  const rows = [
    ["hardware_in_use", msg, [`data-link=devices:${t("onboarding.device.blocked.openDevices")}`, retry]],
    ["device_limit", msg, [`data-link=verify:${t("onboarding.device.blocked.verify")}`, `data-link=devices:${t("onboarding.device.blocked.manage")}`, retry]],
    ["consent_refused", msg, [review]],
    ["consent_required", msg, [review]],
    ["replace_not_confirmed", msg, [`data-replace=:${t("onboarding.device.blocked.registerNew")}`]],
    ["hw_ids_required", t("onboarding.device.blocked.reasonHwIds"), [retry]],
    ["attestation_invalid", t("onboarding.device.blocked.reasonAttestation"), [retry]],
    ["something_else", msg, [retry]],
    [undefined, msg, [retry]],
  ];
  for (const [code, reason, own] of rows) {
    const html = page.enrollStepHtml({ state: "blocked", code, message: msg }, {});
    assert.ok(hasT(html, t("onboarding.device.blocked.title")), code);
    const note = /note-warn" role="alert">.*?<div class="note-text">(.*?)<\/div>/.exec(html);
    assert.equal(text(note[1]), reason, code);
    assert.deepEqual(buttons(html), [...back, ...own], code);
  }
  // Without a message the note is empty.
  assert.match(page.enrollStepHtml({ state: "blocked", code: "device_limit" }, {}), /<div class="note-text"><span dir="auto"><\/span><\/div>/);
  // The agent's English text is isolated, so that its punctuation holds in Arabic.
  assert.ok(page.enrollStepHtml({ state: "blocked", code: "device_limit", message: "Limit." }, {}).includes('<span dir="auto">Limit.</span>'));
});

test("the done screen: hardware with the key row, capped warning, benchmark, switch and summary", () => {
  const s = {
    signed_in: true,
    device_id: "dev_1",
    hardware: { gpu: "GX" },
    key_storage: null,
    trust_ceiling: "",
    status: { backend: "candle-cuda", benchmark: null },
    settings: { idle_minutes: 12, temp_cap_c: 77, never_on_battery: true, benchmark_now: false },
  };
  const html = page.renderDeviceStep({ snap: s, step: "device", autostart: page.autostartSwitchHtml(null, false), now: 0 });
  assert.ok(hasT(html, t("onboarding.device.done.title")));
  assert.ok(hasT(html, t("hw.keySoftware")), "key_storage null: the row shows a software key");
  assert.ok(hasT(html, t("device.capped")), "no ceiling and no chip: capped");
  assert.ok(has(html, 'id="bench-now"'));
  assert.match(html, /id="autostart" role="switch" aria-labelledby="autostart-title" aria-describedby="autostart-hint" checked>/);
  assert.ok(hasT(html, t("onboarding.device.done.summaryBattery", { minutes: 12, temp: 77 })));
  assert.deepEqual(buttons(html).slice(-1), [`data-go=:${t("onboarding.device.done.open")}`]);

  const { key_storage: _, ...noKey } = s;
  const other = page.renderDeviceStep({ snap: { ...noKey, trust_ceiling: "full", settings: { idle_minutes: "x" } }, step: "device", now: 0 });
  assert.ok(!hasT(other, t("hw.deviceKey")), "no key_storage member: no key row");
  assert.ok(!hasT(other, t("device.capped")));
  assert.ok(hasT(other, t("onboarding.device.done.summary", { minutes: null, temp: null })));
});

test("cappedDevice: the ceiling when set, else the key storage", () => {
  const rows = [
    [{ trust_ceiling: "capped", key_storage: "tpm" }, true],
    [{ trust_ceiling: "full", key_storage: "software" }, false],
    [{ trust_ceiling: "", key_storage: "tpm" }, false],
    [{ trust_ceiling: null, key_storage: "software" }, true],
    [{ key_storage: null }, true],
    [{}, true],
    [{ key_storage: "tpm" }, false],
  ];
  for (const [s, capped] of rows) assert.equal(page.cappedDevice(s), capped, JSON.stringify(s));
});

test("the start-at-sign-in switch: a known state, else on until decided", () => {
  const rows = [
    [null, false, true],
    [null, true, false],
    [true, true, true],
    [false, false, false],
    [true, false, true],
  ];
  for (const [state, decided, on] of rows) {
    const html = page.autostartSwitchHtml(state, decided);
    assert.equal(/ checked>/.test(html), on, JSON.stringify([state, decided]));
    assert.ok(hasT(html, t("autostart.title")) && hasT(html, t("autostart.hint")));
  }
});

test("enrollErrorText: mapped codes translated, others the agent's message or nothing", () => {
  assert.equal(page.enrollErrorText({ code: "signin_expired", message: "m" }), t("onboarding.device.errors.signinExpired"));
  assert.equal(page.enrollErrorText({ code: "x", message: "Agent text" }), "Agent text");
  assert.equal(page.enrollErrorText({ code: "x" }), "");
  assert.equal(page.enrollErrorText(null), "");
});

test("onboardingHtml: the stepper, then one card; ids stay unique on every screen", () => {
  const screens = [
    { step: "welcome" },
    { step: "signin", snap: null },
    { step: "signin", snap: { signin: { state: "pending", user_code: "X" } } },
    { step: "consent", snap: signedIn({ state: "done" }), consent: { text: "t", text_sha256: "h" } },
    { step: "device", snap: signedIn({ state: "choose_replace", candidates: [{ device_id: "a" }, { device_id: "b" }] }) },
    { step: "device", snap: signedIn({ state: "done" }), autostart: page.autostartSwitchHtml(null, false), now: 0 },
  ];
  for (const s of screens) {
    const html = page.onboardingHtml(s);
    assert.ok(html.startsWith('<ol class="stepper"'), s.step);
    assert.equal((html.match(/<section class="setup-card/g) || []).length, 1);
    const list = ids(html);
    assert.deepEqual(list, [...new Set(list)], `${s.step}: unique ids`);
    assert.doesNotMatch(text(html), /\b(onboarding|consent|legal|autostart)\.[a-zA-Z.]+/, `${s.step}: no message key`);
  }
});
