"use strict";
// The setup flow in a real browser: the welcome step's scroll gate, the whole setup walked
// through in the preview by keyboard only and in Arabic, the consent answers with their
// hash, the blocked ways out, the registration call's sequence guard and 60 s limit on the
// fake clock, failures, and start at sign-in at the end of setup.
const test = require("node:test");
const assert = require("node:assert/strict");
const { sharedBrowser } = require("./support/harness.js");
const S = require("./fixtures/scripted-support.js");

const env = sharedBrowser(test, { probes: ["85-probe.js"] });

const onboardStep = (page) => page.evaluate(() => onboardStep);
const stored = (page, key) => page.evaluate((k) => window.localStorage.getItem(k), key);
const agreeDisabled = (page) => page.evaluate(() => document.getElementById("agree").disabled);
const hint = (page) => page.textContent("#scroll-hint");
// Scrolls the disclosure list to `gap` px before its end and waits for the scroll event
// (the page's listener runs first: it listens on the document in the capture phase).
const scrollList = (page, gap) =>
  page.evaluate(
    (g) =>
      new Promise((resolve) => {
        const el = document.getElementById("disclosure");
        el.addEventListener("scroll", () => resolve(), { once: true });
        el.scrollTop = el.scrollHeight - el.clientHeight - g;
      }),
    gap,
  );

// Runs poll ticks until the registration times out (at most 3 more): it must strike at the
// first status asked for at or after 60 s since the registration was first seen, not before.
async function tickToTimeout(page) {
  for (let i = 0; i < 3; i++) {
    await S.ticks(page, 1);
    const { elapsed, timedOut } = await page.evaluate(() => {
      const statusCalls = window.__host.of("status");
      return { elapsed: statusCalls[statusCalls.length - 1].at - enrollUi.since, timedOut: enrollUi.timedOut };
    });
    assert.equal(timedOut, elapsed >= 60000, `after ${elapsed} ms`);
    if (timedOut) return;
  }
  assert.fail("no time-out");
}

test("the scroll gate: near the end opens it, a forced redraw closes it, a list that fits opens at once", async () => {
  const p = await env.open({ fragment: "step=welcome" });
  try {
    const { page } = p;
    assert.equal(await agreeDisabled(page), true);
    await scrollList(page, 30);
    assert.equal(await agreeDisabled(page), true, "30 px before the end: still closed");
    assert.notEqual(await hint(page), "");
    await scrollList(page, 6);
    assert.equal(await agreeDisabled(page), false, "within 8 px: open");
    assert.equal(await hint(page), "");
    // The theme switch redraws with force: a new list at its top, a disabled button.
    await page.click("#theme-toggle");
    assert.equal(await agreeDisabled(page), true);
    assert.equal(await page.evaluate(() => document.getElementById("disclosure").scrollTop), 0);
    assert.equal(await hint(page), "Scroll to the end to continue.");
    // A list whose content fits its box opens the gate as soon as it is drawn.
    await page.evaluate(() => {
      const sheet = [...document.styleSheets].find((s) => s.href && s.href.endsWith("styles.css"));
      sheet.insertRule(".disclosure { max-height: none !important; }", sheet.cssRules.length);
      render({ force: true });
    });
    await page.waitForFunction(() => !document.getElementById("agree").disabled);
    assert.equal(await hint(page), "");
    await page.click("#agree");
    assert.equal(await onboardStep(page), "signin");
    assert.equal(await stored(page, "brenvo.step"), '"signin"');
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

test("the whole setup in the preview by keyboard only; finishing without the bridge calls no autostart_set", async () => {
  const p = await env.open({ fragment: "step=welcome", clock: true });
  try {
    const { page } = p;
    await S.tabTo(page, "#disclosure");
    await page.keyboard.press("End");
    await page.waitForFunction(() => !document.getElementById("agree").disabled);
    await S.tabTo(page, "#agree");
    await page.keyboard.press("Enter");
    assert.equal(await onboardStep(page), "signin");
    assert.equal(await page.evaluate(() => document.activeElement.id), "main", "the focus moves to the step");

    await S.tabTo(page, "#signin-start");
    await page.keyboard.press("Enter");
    await page.waitForSelector(".code-box");
    assert.equal(await page.textContent(".code-box"), "HXQ7-K2PM");
    // The sample sign-in is confirmed 5 s later; the step does not move on by itself.
    await S.ticks(page, 5); // 7.5 s: a status after the sample confirms the sign-in
    await page.waitForSelector('[data-go="device"]');
    assert.equal(await onboardStep(page), "signin");
    await S.tabTo(page, '[data-go="device"]');
    await page.keyboard.press("Enter");
    await page.waitForSelector("#consent-accept");
    await S.tabTo(page, "#consent-accept");
    await page.keyboard.press("Enter");
    await page.waitForSelector('[data-go=""]');
    assert.match(await S.mainText(page), /You're set/);
    await S.tabTo(page, '[data-go=""]');
    await page.keyboard.press("Enter");
    assert.equal(await onboardStep(page), null);
    assert.equal(await page.evaluate(() => view), "home");
    assert.equal(await stored(page, "brenvo.onboarded"), "true");
    assert.equal(await stored(page, "brenvo.step"), '"device"', "the last step stays stored");
    assert.equal(await page.evaluate(() => previewBackend.config.signin), "done");
    const names = await page.evaluate(() => probeCalls.map((c) => c.command));
    assert.ok(!names.includes("autostart_set") && !names.includes("autostart_get"), names.join(" "));
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

test("the setup in Arabic, right to left, by clicks", async () => {
  const p = await env.open({ fragment: "step=welcome&lang=ar", clock: true });
  try {
    const { page } = p;
    assert.equal(await page.getAttribute("html", "dir"), "rtl");
    const noKeys = async (where) => assert.doesNotMatch(await S.mainText(page), S.KEY_RE, where);
    await noKeys("welcome");
    await scrollList(page, 0);
    await page.click("#agree");
    await noKeys("sign-in");
    await page.click("#signin-start");
    await page.waitForSelector(".code-box");
    await noKeys("code");
    await S.ticks(page, 5); // 7.5 s: a status after the sample confirms the sign-in
    await page.click('[data-go="device"]');
    await page.waitForSelector("#consent-accept");
    await noKeys("consent");
    assert.equal(await page.getAttribute(".consent-text", "dir"), "ltr");
    assert.match(await S.mainText(page), /To register this computer/, "the consent text stays English");
    // Refusing keeps the step; the agent then blocks the registration, and its way out
    // leads back to the consent screen with the refusal.
    await page.click("#consent-refuse");
    await page.waitForSelector('[data-go="consent"]');
    assert.equal(await onboardStep(page), "device", "refusing keeps the step");
    await noKeys("blocked");
    await page.click('[data-go="consent"]');
    await page.waitForSelector(".note-warn[role=alert]");
    await page.click("#consent-accept");
    await page.waitForSelector('[data-go=""]');
    await noKeys("done");
    await page.click('[data-go=""]');
    assert.equal(await page.evaluate(() => view), "home");
    await noKeys("home");
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

test("the preview walks pause, resume, sign-out and a new sign-in with registration by itself", async () => {
  const p = await env.open({ fragment: "view=home", storage: { "brenvo.onboarded": "true" }, clock: true });
  try {
    const { page } = p;
    await page.click("#pause");
    await page.waitForSelector("#resume");
    await page.click("#resume");
    await page.waitForSelector("#pause");
    await page.click('#tabs [data-view="settings"]');
    await page.click("#signout");
    await page.waitForSelector('[data-go-onboard="signin"]');
    await page.click('[data-go-onboard="signin"]');
    assert.equal(await onboardStep(page), "signin");
    assert.equal(await stored(page, "brenvo.onboarded"), "true", "entering a step from the views keeps the flag");
    await page.click("#signin-start");
    await S.ticks(page, 5); // 7.5 s: a status after the sample confirms the sign-in
    await page.click('[data-go="device"]');
    // Consent was answered before: straight to registration.
    await page.waitForSelector('[data-replace=""]');
    await page.click('[data-replace=""]');
    await page.waitForSelector('[data-go=""]');
    await page.click('[data-go=""]');
    assert.equal(await page.evaluate(() => snap.status.connection), "connected");
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

test("consent: allow and refuse send the shown hash unchanged (in Arabic too)", async () => {
  const status = S.snapshot({ device_id: null, hw_consent: null, signin: { state: "consent_required" } });
  const p = await S.openScripted(env.browser, env.server, { status, storage: { "brenvo.step": '"consent"', "brenvo.locale": '"ar"' } });
  try {
    const { page } = p;
    await page.evaluate(() => {
      window.__host.on["hw_consent.set"] = (params) => {
        window.__host.status.hw_consent = params.accept ? "accepted" : "refused";
        if (params.accept) window.__host.status.signin = { state: "idle" };
        return {};
      };
    });
    await page.waitForSelector("#consent-refuse");
    assert.equal(await page.evaluate(() => document.querySelector(".consent-text").textContent), S.CONSENT.text);
    await page.click("#consent-refuse");
    await page.waitForFunction(() => /cannot be registered/.test(document.getElementById("main").textContent));
    assert.equal(await onboardStep(page), "consent");
    await page.click("#consent-accept");
    await page.waitForSelector('[data-replace=""]');
    assert.equal(await onboardStep(page), "device");
    assert.deepEqual(await S.calls(page, "hw_consent.set"), [
      { accept: false, text_sha256: S.CONSENT.text_sha256 },
      { accept: true, text_sha256: S.CONSENT.text_sha256 },
    ]);
    assert.ok((await S.calls(page, "hw_consent.get")).length >= 1);
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

test("blocked: consent refused leads back to the consent screen with the refusal, accepting registers", async () => {
  const p = await env.open({ fragment: "step=device&signin=blocked&consent=refused" });
  try {
    const { page } = p;
    await page.waitForSelector('[data-go="consent"]');
    assert.match(await S.mainText(page), /can't be registered yet/);
    await page.click('[data-go="consent"]');
    await page.waitForSelector("#consent-accept");
    assert.match(await page.textContent(".note-warn[role=alert]"), /Without this permission/);
    await page.click("#consent-accept");
    await page.waitForSelector('[data-go=""]');
    assert.match(await S.mainText(page), /You're set/);
  } finally {
    await p.close();
  }
});

test("registration: the 60 s limit on the fake clock, one enroll.cancel, a late answer changes nothing", async () => {
  const status = S.snapshot({
    device_id: null,
    signin: { state: "choose_replace", candidates: [{ device_id: "dev_old", name: "Old PC" }] },
  });
  const p = await S.openScripted(env.browser, env.server, { status, clock: true, storage: { "brenvo.step": '"device"' } });
  try {
    const { page } = p;
    await page.evaluate(() => window.__host.hold("enroll"));
    await page.click('[data-replace="dev_old"]');
    await S.setStatus(page, () => {
      window.__host.status.signin = { state: "enrolling" };
    });
    assert.match(await S.mainText(page), /Registering this computer/);
    await S.ticks(page, 38); // 57 s
    assert.deepEqual(await S.calls(page, "enroll.cancel"), []);
    assert.match(await S.mainText(page), /Registering this computer/);
    await tickToTimeout(page);
    assert.match(await S.mainText(page), /taking too long/);
    await S.ticks(page, 3);
    assert.equal((await S.calls(page, "enroll.cancel")).length, 1, "once per registration");

    // The held answer arrives late: no refresh, the screen stays.
    const before = (await S.calls(page, "status")).length;
    await page.evaluate(() => window.__host.held.enroll.resolve({ state: "done" }));
    await S.settle(page);
    assert.equal((await S.calls(page, "status")).length, before, "a stale answer triggers no refresh");
    assert.match(await S.mainText(page), /taking too long/);
    assert.equal(await page.evaluate(() => enrollUi.busy), false);
    // "idle" keeps the time-out message.
    await S.setStatus(page, () => {
      window.__host.status.signin = { state: "idle" };
    });
    await S.ticks(page, 1);
    assert.match(await S.mainText(page), /taking too long/);
    // "Try again" registers as a new device, whatever was chosen before.
    await page.click('[data-replace=""]');
    await S.settle(page);
    assert.deepEqual(await S.calls(page, "enroll"), [{ replaces_device_id: "dev_old" }, { replaces_device_id: null }]);
    assert.match(await S.mainText(page), /Registering this computer/);
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

test("registration the agent runs by itself is timed from the first status; a later error replaces the time-out", async () => {
  const status = S.snapshot({ device_id: null, signin: { state: "idle" } });
  const p = await S.openScripted(env.browser, env.server, { status, clock: true, storage: { "brenvo.step": '"device"' } });
  try {
    const { page } = p;
    await S.ticks(page, 10); // 15 s of nothing happening: not timed
    await S.setStatus(page, () => {
      window.__host.status.signin = { state: "enrolling" };
    });
    await S.ticks(page, 38);
    assert.doesNotMatch(await S.mainText(page), /taking too long/, "timed from the first status showing it");
    await tickToTimeout(page);
    assert.match(await S.mainText(page), /taking too long/);
    assert.equal((await S.calls(page, "enroll.cancel")).length, 1);
    await S.setStatus(page, () => {
      window.__host.status.signin = { state: "error", code: "no_answer" };
    });
    await S.ticks(page, 1);
    assert.match(await S.mainText(page), /didn't answer in time/);
    assert.deepEqual(await S.calls(page, "enroll"), [], "the page itself never called enroll");
  } finally {
    await p.close();
  }
});

test("back to sign-in while enroll runs: cancel, the sign-in step, and the late answer is ignored", async () => {
  const status = S.snapshot({ device_id: null, signin: { state: "idle" } });
  const p = await S.openScripted(env.browser, env.server, { status, clock: true, storage: { "brenvo.step": '"device"' } });
  try {
    const { page } = p;
    await page.evaluate(() => window.__host.hold("enroll"));
    await page.click('[data-replace=""]');
    await page.click("#enroll-back");
    await S.settle(page);
    assert.equal(await onboardStep(page), "signin");
    assert.equal((await S.calls(page, "enroll.cancel")).length, 1);
    const before = (await S.calls(page, "status")).length;
    await page.evaluate(() => window.__host.held.enroll.reject("cancelled"));
    await S.settle(page);
    assert.equal((await S.calls(page, "status")).length, before);
    assert.equal((await S.told(page)).toast, "", "a stale failure is not reported");
    assert.equal(await onboardStep(page), "signin");
  } finally {
    await p.close();
  }
});

test("failures: the error text unchanged as a danger toast and announcement; sign-in start enabled again", async () => {
  const status = S.snapshot({ signed_in: false, device_id: null, signin: { state: "idle" } });
  const p = await S.openScripted(env.browser, env.server, { status, clock: true, storage: { "brenvo.step": '"signin"' } });
  try {
    const { page } = p;
    await page.evaluate(() => {
      window.__host.on["signin.start"] = () => {
        throw "sign-in refused: <server> said no";
      };
    });
    await page.click("#signin-start");
    await S.settle(page);
    assert.deepEqual(await S.told(page), { toast: "sign-in refused: <server> said no", tone: "danger", shown: true, live: "sign-in refused: <server> said no" });
    assert.equal(await page.evaluate(() => document.getElementById("signin-start").disabled), false);
    assert.equal(await onboardStep(page), "signin", "the step does not change");
    assert.deepEqual(await S.calls(page, "open_link"), [], "no sign-in page after a failed start");

    // A registration that fails right away is reported the same way.
    await page.evaluate(() => {
      window.__host.status = { ...window.__host.status, signed_in: true, hw_consent: "accepted" };
      window.__host.on.enroll = () => {
        throw "enroll failed (os error 5)";
      };
    });
    await page.evaluate(() => goStep("device"));
    await S.ticks(page, 1);
    await page.click('[data-replace=""]');
    await S.settle(page);
    assert.equal((await S.told(page)).toast, "enroll failed (os error 5)");
    assert.equal(await page.evaluate(() => enrollUi.busy), false);
  } finally {
    await p.close();
  }
});

test("start at sign-in at the end of setup: untouched sends true, a toggle was the decision, a failure is shown", async () => {
  const storage = { "brenvo.step": '"device"' };
  const untouched = await S.openScripted(env.browser, env.server, { storage });
  try {
    const { page } = untouched;
    await page.waitForSelector("#autostart");
    assert.equal(await page.isChecked("#autostart"), true, "proposed on");
    await page.click('[data-go=""]');
    await page.waitForFunction(() => window.__host.of("autostart_set").length > 0);
    assert.deepEqual(await S.calls(page, "autostart_set"), [{ enabled: true }]);
    assert.equal(await stored(page, "brenvo.autostart_decided"), "true");
  } finally {
    await untouched.close();
  }
  const toggled = await S.openScripted(env.browser, env.server, { storage });
  try {
    const { page } = toggled;
    await page.click("#autostart");
    await page.waitForFunction(() => window.__host.of("autostart_set").length === 1);
    await page.click('[data-go=""]');
    assert.equal(await page.evaluate(() => view), "home");
    assert.deepEqual(await S.calls(page, "autostart_set"), [{ enabled: false }], "nothing more at the end");
  } finally {
    await toggled.close();
  }
  const failing = await S.openScripted(env.browser, env.server, { storage });
  try {
    const { page } = failing;
    await page.evaluate(() => {
      window.__host.on.autostart_set = () => {
        throw "no entry";
      };
    });
    await page.click("#autostart");
    await page.waitForFunction(() => document.getElementById("toast").textContent !== "");
    assert.equal((await S.told(page)).toast, "Could not change the startup setting: no entry");
    assert.equal(await page.isChecked("#autostart"), false, "no known state: the switch stays as the user left it");
    assert.equal(await stored(page, "brenvo.autostart_decided"), "true");
  } finally {
    await failing.close();
  }
});
