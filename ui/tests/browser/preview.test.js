"use strict";
// The browser preview: the fragment's options, the sample states and their failures, every
// view drawn under the program's security policy with Object.prototype frozen, the toast
// and the live region, and screenshots of the preview in light and dark for people to look
// at (build/ui-screenshots/).
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { sharedBrowser, SCREENSHOTS } = require("./support/harness.js");

const env = sharedBrowser(test);
test.before(() => fs.mkdirSync(SCREENSHOTS, { recursive: true }));

// A window as tall as the page, so that a screenshot shows the page as a window would.
async function fitViewport(page) {
  const size = page.viewportSize();
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  await page.setViewportSize({ width: size.width, height: Math.max(size.height, height) });
}

const mainText = (page) => page.textContent("#main");
const t = (page, key, vars) => page.evaluate(([k, v]) => I18N.t(k, v), [key, vars]);

test("every view draws from the samples under the policy, in light and dark; screenshots", async () => {
  const shots = [];
  const p = await env.open({ fragment: "view=home" });
  try {
    const { page } = p;
    for (const theme of ["light", "dark"]) {
      for (const v of ["home", "earnings", "device", "settings"]) {
        await page.setViewportSize({ width: 1100, height: 900 });
        await p.reload({ fragment: `view=${v}&theme=${theme}` });
        await page.waitForFunction(() => inflight.size === 0);
        await page.evaluate(() => render({ force: true }));
        await fitViewport(page);
        const file = path.join(SCREENSHOTS, `${v}-${theme}.png`);
        await page.screenshot({ path: file, animations: "disabled" });
        shots.push(file);
        assert.doesNotMatch(await mainText(page), /\b[a-z]+\.[a-z]+[A-Z][A-Za-z]*\b/, `${v}: no message key shows`);
      }
    }
    // The setup stand-in and a narrow window, too.
    for (const [name, fragment, viewport] of [
      ["setup-light", "step=welcome&theme=light", { width: 1100, height: 700 }],
      ["home-narrow-dark", "view=home&theme=dark", { width: 420, height: 900 }],
    ]) {
      await page.setViewportSize(viewport);
      await p.reload({ fragment });
      await fitViewport(page);
      await page.screenshot({ path: path.join(SCREENSHOTS, `${name}.png`), animations: "disabled" });
    }
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
  for (const f of shots) assert.ok(fs.statSync(f).size > 10000, f);
});

test("the home view shows the hero and the cards of the sample agent", async () => {
  const p = await env.open({ fragment: "view=home" });
  try {
    const { page } = p;
    const text = await mainText(page);
    assert.match(text, new RegExp(await t(page, "hero.earning.title")));
    assert.match(text, /whisper-small/);
    assert.match(text, /1 h 51 min/);
    assert.match(text, /Lumen GX 3060, 12 GB/);
    assert.match(text, /\u2066\$9\.00\u2069 – \u2066\$24\.00\u2069/);
    assert.ok(await page.$("#main .hero.tone-ok .orb.orb-earning"));
    assert.ok(await page.$("#main #pause.btn-band"));
    assert.equal(await page.textContent(".side-status-text"), await t(page, "hero.earning.title"));
    assert.equal(await page.getAttribute("#side-status", "data-tone"), "ok");
    assert.equal(await page.evaluate(() => document.getElementById("pilot").hidden), true);
  } finally {
    await p.close();
  }
});

test("the fragment's sample states reach the hero", async () => {
  const cases = [
    ["state=idle", "idle", "brand"],
    ["state=paused", "paused", "warn"],
    ["state=offline", "offline", "muted"],
    ["state=morvant", "paused", "warn"],
    ["state=update", "attention", "warn"],
    ["state=signedout", "signed_out", "muted"],
    ["signin=choose_replace", "setup", "info"],
  ];
  const p = await env.open({ fragment: "view=home" });
  try {
    for (const [fragment, key, tone] of cases) {
      await p.reload({ fragment: `view=home&${fragment}` });
      assert.ok(await p.page.$(`#main .hero.tone-${tone} .orb.orb-${key}`), fragment);
      assert.equal(await p.page.getAttribute("#side-status", "data-tone"), tone, fragment);
    }
    await p.reload({ fragment: "view=home&state=paused" });
    assert.match(await mainText(p.page), /Until \d\d:\d\d/);
    assert.ok(await p.page.$("#main #resume"));
    await p.reload({ fragment: "view=home&state=offline" });
    assert.match(await mainText(p.page), /Retrying in 12 seconds/);
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

test("the sample failures: agent down until ensure_core, device not enrolled, not signed in", async () => {
  const down = await env.open({ fragment: "view=home&state=down" });
  try {
    const { page } = down;
    assert.match(await mainText(page), /agent not running/);
    assert.equal(await page.getAttribute("#side-status", "data-tone"), "danger");
    await page.click("#start-core");
    await page.waitForFunction(() => snap && !snap.error);
    assert.match(await mainText(page), /Earning/);
    assert.deepEqual(await down.faults(), []);
  } finally {
    await down.close();
  }
  const offline = await env.open({ fragment: "view=device&state=offline" });
  await offline.page.waitForFunction(() => deviceCache !== null);
  assert.deepEqual(await offline.page.evaluate(() => deviceCache), { err: "device not enrolled" });
  assert.match(await mainText(offline.page), new RegExp(await t(offline.page, "device.relUnavailable")));
  await offline.close();
  const out = await env.open({ fragment: "view=earnings&state=signedout" });
  await out.page.waitForFunction(() => walletCache !== null);
  assert.deepEqual(await out.page.evaluate(() => [earnCache, walletCache, estimateCache]), [
    { err: "not signed in" },
    { err: "not signed in" },
    { err: "not signed in" },
  ]);
  assert.match(await mainText(out.page), /not signed in/);
  await out.close();
});

test("the preview's pilot option shows the banner; step wins over view", async () => {
  const p = await env.open({ fragment: "view=home&pilot=1" });
  try {
    assert.equal(await p.page.evaluate(() => document.getElementById("pilot").hidden), false);
    assert.equal(await p.page.textContent("#pilot"), await t(p.page, "pilot.banner"));
  } finally {
    await p.close();
  }
  const both = await env.open({ fragment: "view=earnings&step=estimate" });
  assert.equal(await both.page.evaluate(() => onboardStep), "device");
  assert.equal(await both.page.evaluate(() => document.getElementById("app").classList.contains("is-onboarding")), true);
  assert.equal(await both.page.evaluate(() => previewBackend.config.bench), "running");
  await both.close();
});

test("the preview's sample agent follows its own calls", async () => {
  const p = await env.open({ fragment: "view=home&signin=consent_required" });
  try {
    const { page } = p;
    const call = (method, params) => page.evaluate(([m, a]) => demoInvoke("core", { method: m, params: a }), [method, params]);
    assert.equal((await call("status")).status.connection, "not_enrolled");
    await call("hw_consent.set", { accept: false });
    const refused = await call("status");
    assert.equal(refused.signin.state, "blocked");
    assert.equal(refused.signin.code, "consent_refused");
    await call("hw_consent.set", { accept: true });
    assert.equal((await call("status")).status.connection, "connected");
    const paused = await call("pause", { minutes: 60 });
    assert.ok(paused.paused_until_ms > Date.now());
    assert.equal((await call("status")).status.decision.reason, "paused_by_user");
    assert.equal((await call("resume")).paused_until_ms, null);
    const saved = await page.evaluate(async () => {
      const s = await demoInvoke("core", { method: "settings.set", params: JSON.parse('{"idle_minutes": 25, "constructor": "x", "__proto__": {"polluted": 1}}') });
      return [s.idle_minutes, s.constructor, Object.getPrototypeOf(s) === Object.prototype, {}.polluted === undefined];
    });
    assert.deepEqual(saved, [25, "x", true, true], "odd keys stay plain members");
    await call("signout");
    await assert.rejects(call("estimate"), (e) => e.message.includes("not signed in"));
    assert.deepEqual(await page.evaluate(() => demoInvoke("autostart_set", { enabled: false })), false);
    assert.equal(await page.evaluate(() => demoInvoke("set_locale", { locale: "pt-PT" })), "pt-BR");
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

test("toast and announce: the tone, the class, the time, the live region", async () => {
  const p = await env.open({ fragment: "view=home", clock: true });
  try {
    const { page } = p;
    await page.evaluate(() => toast("Saved"));
    assert.equal(await page.getAttribute("#toast", "data-tone"), "ok");
    assert.equal(await page.evaluate(() => document.getElementById("toast").classList.contains("show")), true);
    await page.clock.runFor(1900);
    assert.equal(await page.evaluate(() => document.getElementById("toast").classList.contains("show")), false);
    await page.evaluate(() => toast("Could not save", "danger"));
    await page.clock.runFor(5000);
    assert.equal(await page.evaluate(() => document.getElementById("toast").classList.contains("show")), true, "danger lasts 6 s");
    await page.evaluate(() => toast("Again", "danger"));
    await page.clock.runFor(5000);
    assert.equal(await page.textContent("#toast"), "Again");
    assert.equal(await page.evaluate(() => document.getElementById("toast").classList.contains("show")), true, "a new toast restarts the time");
    await page.clock.runFor(1100);
    assert.equal(await page.evaluate(() => document.getElementById("toast").classList.contains("show")), false);

    await page.evaluate(() => announce("Hello"));
    assert.equal(await page.textContent("#live"), "");
    await page.clock.runFor(40);
    assert.equal(await page.textContent("#live"), "Hello");
  } finally {
    await p.close();
  }
});

test("a hidden element is never displayed; the narrow layout hides the status line", async () => {
  const p = await env.open({ fragment: "view=home", context: { viewport: { width: 700, height: 900 } } });
  try {
    const { page } = p;
    const display = (sel) => page.evaluate((s) => getComputedStyle(document.querySelector(s)).display, sel);
    assert.equal(await display("#side-status"), "none");
    assert.equal(await display(".tagline"), "none");
    assert.equal(await display("#pilot"), "none");
    await page.setViewportSize({ width: 1000, height: 900 });
    assert.notEqual(await display("#side-status"), "none");
    await page.evaluate(() => {
      document.getElementById("tabs").hidden = true;
    });
    assert.equal(await display("#tabs"), "none");
  } finally {
    await p.close();
  }
});

test("right to left: Arabic mirrors the frame", async () => {
  env.server.override("/locales/ar.json", 200, JSON.stringify({ nav: { home: "الرئيسية" } }));
  const p = await env.open({ fragment: "view=home&lang=ar&theme=dark" });
  try {
    const { page } = p;
    assert.equal(await page.getAttribute("html", "dir"), "rtl");
    const box = async (sel) => page.evaluate((s) => document.querySelector(s).getBoundingClientRect().left, sel);
    assert.ok((await box(".sidebar")) > (await box("#main")), "the sidebar moves to the right");
    await fitViewport(page);
    await page.screenshot({ path: path.join(SCREENSHOTS, "home-rtl-dark.png"), fullPage: true, animations: "disabled" });
    assert.deepEqual(await p.faults(), []);
  } finally {
    env.server.clear("/locales/ar.json");
    await p.close();
  }
});

test("the preview in each of the 12 languages: every view without a message key or a fault", async () => {
  const p = await env.open({ fragment: "view=home" });
  try {
    const { page } = p;
    const codes = await page.evaluate(() => I18N.LOCALES.map((l) => l.code));
    assert.equal(codes.length, 12);
    for (const code of codes) {
      for (const v of ["home", "earnings", "device", "settings"]) {
        await p.reload({ fragment: `view=${v}&lang=${code}` });
        await page.waitForFunction(() => inflight.size === 0);
        assert.equal(await page.evaluate(() => document.documentElement.lang), code);
        const text = await page.evaluate(() => document.body.innerText);
        assert.doesNotMatch(text, /\b(?:hero|home|earnings|estimate|device|perf|bench|hw|nav|shell|controls|settings|reliability|payout)\.[a-zA-Z.]+/, `${code} ${v}`);
        assert.doesNotMatch(text, /\{[a-z]+\}/, `${code} ${v}: no unfilled placeholder`);
      }
      if (code === "ar" || code === "de") {
        // (Scripts the machine has fonts for: Devanagari and CJK need fonts-noto-core and fonts-noto-cjk.)
        await fitViewport(page);
        await page.screenshot({ path: path.join(SCREENSHOTS, `settings-${code}.png`), animations: "disabled" });
        await page.setViewportSize({ width: 1100, height: 800 });
      }
    }
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

test("without scripts the notice shows; entering a view scrolls the window to the top", async () => {
  const context = await env.browser.newContext({ javaScriptEnabled: false });
  try {
    const page = await context.newPage();
    await page.goto(`${env.server.base}/index.html`);
    assert.equal(await page.isVisible(".noscript"), true);
    assert.match(await page.textContent(".noscript"), /Brenvo Compute/);
  } finally {
    await context.close();
  }
  const p = await env.open({ fragment: "view=device", context: { viewport: { width: 1100, height: 400 } } });
  try {
    const { page } = p;
    assert.equal(await page.isVisible(".noscript"), false);
    await page.evaluate(() => window.scrollTo(0, 600));
    assert.ok((await page.evaluate(() => window.scrollY)) > 0);
    await page.click('#tabs button[data-view="settings"]');
    assert.equal(await page.evaluate(() => window.scrollY), 0);
    assert.equal(await page.evaluate(() => document.activeElement.id), "main");
  } finally {
    await p.close();
  }
});
