"use strict";
// The main views' actions in a real browser on the scripted host: the settings forms and
// their timers (on the held fake clock), the time windows, removal, recovery, the update
// line, the account and device actions and the failure report of the click dispatch.
const test = require("node:test");
const assert = require("node:assert/strict");
const { sharedBrowser } = require("./support/harness.js");
const S = require("./fixtures/scripted-support.js");

const env = sharedBrowser(test);

const ONBOARDED = { "brenvo.onboarded": "true" };
const openView = async (v, opts = {}) => {
  const p = await S.openScripted(env.browser, env.server, { storage: { ...ONBOARDED, ...(opts.storage || {}) }, clock: true, status: opts.status, context: opts.context });
  await p.page.evaluate((name) => setView(name), v);
  await S.settle(p.page);
  return p;
};
const sets = (page) => S.calls(page, "settings.set");

// Drags the slider `sel` with the mouse from its current position to `value`, without
// letting go until `release`.
async function drag(page, sel, value) {
  const box = await page.locator(sel).boundingBox();
  const { min, max, now } = await page.$eval(sel, (el) => ({ min: Number(el.min), max: Number(el.max), now: Number(el.value) }));
  const thumb = 16;
  const x = (v) => box.x + thumb / 2 + ((v - min) / (max - min)) * (box.width - thumb);
  const y = box.y + box.height / 2;
  await page.mouse.move(x(now), y);
  await page.mouse.down();
  let at = x(value);
  for (let i = 0; i < 6; i++) {
    await page.mouse.move(at, y, { steps: 4 });
    const got = Number(await page.inputValue(sel));
    if (got === value) return;
    at += got < value ? 1.5 : -1.5;
  }
  throw new Error(`could not drag ${sel} to ${value}`);
}

test("the idle slider dragged from 10 to 20 and released: one settings.set, every other member unchanged", async () => {
  const p = await openView("settings");
  try {
    const { page } = p;
    await drag(page, "#idle", 20);
    assert.equal(await page.textContent("#idle-out"), "20", "the live number follows the slider");
    await page.clock.runFor(300);
    assert.deepEqual(await sets(page), [], "nothing while the slider moves");
    await page.mouse.up();
    await S.settle(page);
    assert.deepEqual(await sets(page), [{ ...S.SETTINGS, idle_minutes: 20 }]);
    await page.clock.runFor(1000);
    assert.equal((await sets(page)).length, 1, "the release replaced the 350 ms timer");
    assert.deepEqual(await S.told(page), { toast: "Saved", tone: "ok", shown: true, live: "Settings saved" });

    // Held still without a release: saved 350 ms after the last movement.
    await drag(page, "#idle", 30);
    await page.clock.runFor(340);
    assert.equal((await sets(page)).length, 1);
    await page.clock.runFor(20);
    assert.equal((await sets(page)).length, 2);
    assert.equal((await sets(page))[1].idle_minutes, 30);
    await page.mouse.up();
  } finally {
    await p.close();
  }
});

test("the daily limit: a cleared field sends null, 30 is named next to the field and not sent; a failed save is reported", async () => {
  const p = await openView("settings");
  try {
    const { page } = p;
    await page.fill("#cap", "");
    await page.keyboard.press("Tab");
    await S.settle(page);
    await page.fill("#cap", "30");
    await page.keyboard.press("Tab");
    await S.settle(page);
    assert.equal(await page.inputValue("#cap"), "", "the field shows the limit in force: none");
    assert.match(await page.textContent("#cap-note"), /^Not saved: “30” is not a daily limit\./);
    await page.fill("#cap", "1.5");
    await page.keyboard.press("Tab");
    await S.settle(page);
    assert.equal(await page.locator("#cap-note").count(), 0);
    assert.deepEqual(
      (await sets(page)).map((s) => s.daily_cap_hours),
      [null, 1.5],
    );
    await page.evaluate(() => {
      window.__host.on["settings.set"] = () => {
        throw "settings rejected: <cap>";
      };
    });
    await page.check('input[name="mode"][value="always_on"]');
    await S.settle(page);
    assert.deepEqual(await S.told(page), {
      toast: "Could not save: settings rejected: <cap>",
      tone: "danger",
      shown: true,
      live: "Could not save: settings rejected: <cap>",
    });
  } finally {
    await p.close();
  }
});

test("time windows: a day toggle and a typed 'to' time change only that window, a cleared one nothing; add and remove", async () => {
  const two = S.snapshot({
    settings: { ...S.SETTINGS, schedule: [{ days: 31, start_min: 1320, end_min: 420 }, { days: 96, start_min: 600, end_min: 720 }] },
  });
  const p = await openView("settings", { status: two });
  try {
    const { page } = p;
    await page.click('.window-row[data-win="1"] label.day:has(input[data-day="0"])');
    await S.settle(page);
    // A cleared time is refused, not taken for midnight: the field shows the time in force.
    await page.fill('.window-row[data-win="1"] input[data-k="end"]', "");
    await page.keyboard.press("Tab");
    await S.settle(page);
    assert.equal(await page.inputValue('.window-row[data-win="1"] input[data-k="end"]'), "12:00");
    assert.equal(await page.textContent("#win-1-end-note"), "Not saved: the field is empty. Type hours and minutes, such as 06:30 or 0630.");
    await page.fill('.window-row[data-win="1"] input[data-k="end"]', "7:30 pm");
    await page.keyboard.press("Tab");
    await S.settle(page);
    const [toggled, typed, ...more] = await sets(page);
    assert.equal(more.length, 0, "the cleared field sent nothing");
    assert.deepEqual(toggled.schedule, [{ days: 31, start_min: 1320, end_min: 420 }, { days: 97, start_min: 600, end_min: 720 }]);
    assert.deepEqual(typed.schedule[1], { days: 97, start_min: 600, end_min: 1170 });
    assert.deepEqual(typed.schedule[0], { days: 31, start_min: 1320, end_min: 420 });
    assert.equal(await page.inputValue('.window-row[data-win="1"] input[data-k="end"]'), "19:30");

    // Remove the first window: the answer is taken and drawn at once.
    await page.click('[data-remove="0"]');
    await S.settle(page);
    assert.deepEqual((await sets(page))[2].schedule, [{ days: 97, start_min: 600, end_min: 1170 }]);
    assert.equal(await page.locator(".window-row").count(), 1);
  } finally {
    await p.close();
  }
  const empty = await openView("settings", { status: S.snapshot({ settings: { ...S.SETTINGS, schedule: [] } }) });
  try {
    const { page } = empty;
    assert.match(await page.textContent("#windows"), /No time windows yet/);
    await page.click("#add-window");
    await S.settle(page);
    const [added] = await sets(page);
    assert.deepEqual(added, { ...S.SETTINGS, schedule: [{ days: 31, start_min: 1320, end_min: 420 }] });
    assert.equal(await page.locator(".window-row").count(), 1);
    assert.equal(await page.inputValue('.window-row input[data-k="start"]'), "22:00");
  } finally {
    await empty.close();
  }
});

test("the Device form: the battery switch sends the schedule unchanged and 90 °C back as 85", async () => {
  const status = S.snapshot({ settings: { ...S.SETTINGS, temp_cap_c: 90, power_pct: 55, schedule: [{ days: 3, start_min: 5, end_min: 6, note: "x" }] } });
  const p = await openView("device", { status });
  try {
    const { page } = p;
    assert.equal(await page.textContent("#temp-out"), "85");
    await page.click("#batt");
    await S.settle(page);
    const [sent] = await sets(page);
    assert.deepEqual(sent, { ...status.settings, never_on_battery: false, temp_cap_c: 85, power_pct: 60 });
  } finally {
    await p.close();
  }
});

test("removal: ' REMOVE ' removes, 'remove' is refused with the untranslated word (in Arabic)", async () => {
  const p = await openView("settings", { storage: { "brenvo.locale": '"ar"' } });
  try {
    const { page } = p;
    await page.fill("#remove-confirm", "remove");
    await page.click("#remove-device");
    await S.settle(page);
    assert.deepEqual(await S.calls(page, "device.control"), []);
    const refused = await S.told(page);
    assert.equal(refused.tone, "danger");
    assert.equal(refused.toast, await page.evaluate(() => I18N.t("settings.remove.confirmLabel", { word: "REMOVE" })));
    assert.match(refused.toast, /REMOVE/);
    assert.equal(await page.inputValue("#remove-confirm"), "remove", "the field keeps what was typed");
    await page.fill("#remove-confirm", " REMOVE ");
    await page.click("#remove-device");
    await S.settle(page);
    assert.deepEqual(await S.calls(page, "device.control"), [{ action: "self_revoke", confirm: "remove" }]);
    assert.equal((await S.told(page)).toast, await page.evaluate(() => I18N.t("toast.removed")));
    assert.equal(await page.evaluate(() => view), "settings");
    assert.equal(await page.evaluate(() => window.localStorage.getItem("brenvo.onboarded")), "true");
  } finally {
    await p.close();
  }
});

test("recovery: the code is sent exactly as typed and the answer's message replaces the block", async () => {
  const p = await openView("settings");
  try {
    const { page } = p;
    await page.evaluate(() => {
      window.__host.on["recovery.prove"] = () => ({ message: "Signed. Finish on the web <now>." });
    });
    await page.click("#recover-start");
    assert.equal(await page.evaluate(() => document.activeElement.id), "recover-code");
    await page.keyboard.type("  ab12 cd34  ");
    await S.ticks(page, 1); // a poll does not overwrite the field being edited
    assert.equal(await page.inputValue("#recover-code"), "  ab12 cd34  ");
    await page.click("#recover-send");
    await S.settle(page);
    assert.deepEqual(await S.calls(page, "recovery.prove"), [{ code: "  ab12 cd34  " }]);
    assert.match(await page.textContent("#main"), /Signed\. Finish on the web <now>\./);
    assert.equal((await S.told(page)).live, "Signed. Finish on the web <now>.", "spoken: the note that replaced the field is new");
    assert.equal(await page.$("#recover-code"), null);
    assert.equal(await page.$("#recover-start"), null);
  } finally {
    await p.close();
  }
});

// The agent's own texts, as the agent writes them, read in the page's language: its
// refusal of an empty code as the toast, and its answer to a good one in the block, which
// follows a later change of language.
test("recovery in French: the agent's refusal and its answer read in French, and in German after the language changes", async () => {
  const p = await openView("settings", { storage: { "brenvo.locale": '"fr"' } });
  try {
    const { page } = p;
    await page.evaluate(() => {
      window.__host.on["recovery.prove"] = ({ code }) => {
        if (code.trim() === "") throw "Enter the recovery code";
        return { message: "This device signed the recovery. Finish it on the web." };
      };
    });
    const fr = await page.evaluate(() => I18N.t("agentText.recoveryCodeEmpty"));
    assert.equal(fr, "Saisissez le code de récupération");
    await page.click("#recover-start");
    await page.click("#recover-send");
    await S.settle(page);
    const refused = await S.told(page);
    assert.deepEqual([refused.toast, refused.tone, refused.live], [fr, "danger", fr]);
    await page.fill("#recover-code", "AB12-CD34");
    await page.click("#recover-send");
    await S.settle(page);
    const signed = "Cet appareil a signé la récupération. Terminez-la sur le web.";
    assert.match(await page.textContent("#main"), new RegExp(signed));
    assert.equal((await S.told(page)).live, signed);
    await page.selectOption("#locale-select", "de");
    await S.settle(page);
    assert.match(await page.textContent("#main"), /Dieses Gerät hat die Wiederherstellung signiert\. Schließen Sie sie im Web ab\./);
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

test("the update line: checking, a failure in the line, success, install failure as a toast", async () => {
  const p = await openView("settings");
  try {
    const { page } = p;
    assert.equal(await page.textContent("#update-result"), "");
    await page.evaluate(() => window.__host.hold("check_update"));
    await page.click("#check-update");
    await S.settle(page);
    assert.equal(await page.textContent("#update-result"), "Checking…");
    // The line is redrawn as a new element each time; the page's live region speaks it.
    assert.equal((await S.told(page)).live, "Checking…");
    assert.equal(await page.$("#update-result[role], #update-result[aria-live]"), null, "no second live region");
    await page.evaluate(() => window.__host.held.check_update.reject("update check failed: HTTP 503"));
    await S.settle(page);
    assert.equal(await page.textContent("#update-result"), "update check failed: HTTP 503");
    assert.equal((await S.told(page)).toast, "", "not a toast");
    assert.equal((await S.told(page)).live, "update check failed: HTTP 503");
    await page.click("#check-update");
    await S.settle(page);
    assert.equal(await page.textContent("#update-result"), "Checking…");
    await page.evaluate(() => window.__host.held.check_update.resolve({ available: true, version: "2.0.0", notes: "n" }));
    await S.settle(page);
    assert.match(await page.textContent("#update-result"), /Version 2\.0\.0 is available\./);
    assert.equal((await S.told(page)).live, "Version 2.0.0 is available.");
    // The result survives a view change.
    await page.click('#tabs [data-view="home"]');
    await page.click('#tabs [data-view="settings"]');
    assert.match(await page.textContent("#update-result"), /Version 2\.0\.0/);
    await page.evaluate(() => {
      window.__host.on.install_update = () => {
        throw "installer refused: bad signature";
      };
    });
    await page.click("#install-update");
    await S.settle(page);
    assert.equal((await S.told(page)).toast, "installer refused: bad signature");
    assert.match(await page.textContent("#update-result"), /Version 2\.0\.0/, "the line stays");
  } finally {
    await p.close();
  }
});

test("Install and restart: while the call runs the line says so, its buttons are disabled and a second click starts nothing", async () => {
  const p = await openView("settings");
  try {
    const { page } = p;
    await page.evaluate(() => window.__host.hold("install_update"));
    await page.evaluate(() => {
      window.__host.on.check_update = () => ({ available: true, version: "0.3.0", notes: null });
    });
    await page.click("#check-update");
    await S.settle(page);
    await page.click("#install-update");
    await S.settle(page);
    assert.match(await page.textContent("#update-result"), /^Downloading and installing version 0\.3\.0…/);
    assert.equal((await S.told(page)).live, "Downloading and installing version 0.3.0…");
    assert.equal(await page.getAttribute("#install-update", "disabled"), "");
    assert.equal(await page.getAttribute("#check-update", "disabled"), "");
    // A click on the disabled button, and a redraw by the poll, change nothing.
    await page.click("#install-update", { force: true });
    await page.evaluate(() => render({ force: true }));
    await S.settle(page);
    assert.equal(await page.evaluate(() => window.__host.held.install_update.count), 1);
    assert.match(await page.textContent("#update-result"), /Downloading and installing/);
    // A failure: the toast, and the line as it was before the click, its buttons usable.
    await page.evaluate(() => window.__host.held.install_update.reject("An update is already being downloaded and installed"));
    await S.settle(page);
    assert.equal((await S.told(page)).toast, "An update is already being downloaded and installed");
    assert.match(await page.textContent("#update-result"), /^Version 0\.3\.0 is available\./);
    assert.equal(await page.getAttribute("#install-update", "disabled"), null);
    assert.equal(await page.getAttribute("#check-update", "disabled"), null);
  } finally {
    await p.close();
  }
});

test("account and device actions: Start over leads into sign-in, device controls reload the device, failures reported", async () => {
  const p = await openView("settings", { status: S.snapshot({ device_id: null, signin: { state: "idle" } }) });
  try {
    const { page } = p;
    await page.click("#enroll-reset");
    await S.settle(page);
    assert.equal((await S.calls(page, "signin.reset")).length, 1);
    assert.equal(await page.evaluate(() => onboardStep), "signin");
    assert.equal(await page.evaluate(() => window.localStorage.getItem("brenvo.onboarded")), "true");

    // Back in the views: a device control forgets the device answer and asks again.
    await page.evaluate(() => {
      onboardStep = null;
      window.__host.status = { ...window.__host.status, device_id: "dev_1" };
      window.__host.on.device = () => ({ name: "Desk", connection: "online", reliability: { tier: "stable" } });
      setView("device");
    });
    await S.settle(page);
    const before = (await S.calls(page, "device")).length;
    await page.click('[data-control="pause"]');
    await S.settle(page);
    assert.deepEqual(await S.calls(page, "device.control"), [{ action: "pause" }]);
    assert.equal((await S.calls(page, "device")).length, before + 1);
    assert.equal((await S.told(page)).toast, "Paused on the server");

    await page.evaluate(() => {
      window.__host.on["benchmark.now"] = () => {
        throw "benchmark refused <busy>";
      };
    });
    assert.equal(await page.getAttribute("#bench-now", "aria-pressed"), "true");
    await page.click("#bench-now");
    await S.settle(page);
    assert.deepEqual(await S.calls(page, "benchmark.now"), [{ enabled: false }]);
    assert.deepEqual(await S.told(page), { toast: "benchmark refused <busy>", tone: "danger", shown: true, live: "benchmark refused <busy>" });

    // The Home meter's width goes through the style object.
    await page.click('#tabs [data-view="home"]');
    assert.equal(await page.evaluate(() => document.querySelector('#main [role="progressbar"] .progress-fill').style.width), "13%");
    await page.click("#pause");
    await S.settle(page);
    assert.deepEqual(await S.calls(page, "pause"), [{ minutes: 60 }]);
    assert.equal(await page.textContent("#live"), "Paused for 1 hour");
    await page.click('#tabs [data-view="settings"]');
    await page.click('[data-theme-set="dark"]');
    assert.equal(await page.getAttribute("html", "data-theme"), "dark");
    await page.click("#signout");
    await S.settle(page);
    assert.equal((await S.calls(page, "signout")).length, 1);
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});
