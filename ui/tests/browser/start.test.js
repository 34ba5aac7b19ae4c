"use strict";
// The page's start in a real browser: the order of its steps with and without the host
// bridge, the development-build marker, and the English catalogue failing at start.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { sharedBrowser, ticks, FIXTURES } = require("./support/harness.js");

const BRIDGE = fs.readFileSync(path.join(FIXTURES, "bridge.js"), "utf8");
const ONBOARDED = { "brenvo.onboarded": "true" };

const env = sharedBrowser(test, { probes: ["85-probe.js"] });

const names = (calls) => calls.map((c) => (c.command === "core" ? `core:${c.method}` : c.command));

test("without the bridge: catalogues, then the first drawing, then status; no ensure_core or set_locale", async () => {
  const p = await env.open({ storage: ONBOARDED });
  try {
    const calls = await p.page.evaluate("probeCalls");
    const seq = names(calls);
    assert.equal(seq[0], "i18n_messages");
    assert.equal(calls[0].locale, "en");
    assert.ok(!seq.includes("ensure_core"), seq.join(" "));
    assert.ok(!seq.includes("set_locale"), seq.join(" "));
    const status = seq.indexOf("core:status");
    const estimate = seq.indexOf("core:estimate");
    const info = seq.indexOf("build_info");
    assert.ok(status > 0 && estimate > 0 && info > status, seq.join(" "));
    // The catalogue is loaded before anything is drawn; the view is drawn (and its data
    // asked for) before the first status call.
    assert.equal(calls[0].painted, false);
    assert.equal(calls[0].booted, false);
    assert.equal(calls[estimate].painted, true);
    assert.equal(calls[status].painted, true);
    assert.ok(estimate < status, seq.join(" "));
    assert.equal(await p.page.evaluate("document.documentElement.lang"), "en");
    assert.match(await p.page.textContent("#main"), /Earning/);
    assert.equal(await p.page.getAttribute("#side-status", "data-tone"), "ok");
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

test("with the bridge: set_locale after the catalogues, ensure_core before status, build_info last", async () => {
  const p = await env.open({ storage: { ...ONBOARDED, "brenvo.locale": '"en"' }, init: [BRIDGE], fragment: "view=settings&state=down" });
  try {
    const calls = await p.page.evaluate("window.__bridgeCalls");
    const seq = names(calls);
    const first = seq.slice(0, 6);
    assert.deepEqual(first.slice(0, 2), ["i18n_messages", "set_locale"], seq.join(" "));
    assert.equal(calls[1].locale, "en");
    assert.equal(calls[1].painted, false, "set_locale goes with the catalogue, before the first drawing");
    const ensure = seq.indexOf("ensure_core");
    const status = seq.indexOf("core:status");
    assert.ok(ensure > 1 && status > ensure, seq.join(" "));
    assert.equal(calls[ensure].painted, true, "the view is drawn before ensure_core");
    assert.ok(seq.indexOf("build_info") > status);
    // With the bridge the fragment means nothing: Home, and the sample agent is up.
    assert.equal(await p.page.evaluate("view"), "home");
    assert.equal(await p.page.getAttribute('#tabs button[data-view="home"]', "aria-current"), "page");
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

const RELEASE = `window.__bridgeMap = (command, args, next) => {
  if (command === "build_info") return { channel: "stable", dev_build: false };
  if (command === "core" && args.method === "status") {
    if (window.__statusFails) return Promise.reject("agent not running");
    return next().then((s) => Object.assign(s, { build: { dev_build: false } }));
  }
  return next();
};`;

test("the development badge goes only when the host and the agent are release builds", async () => {
  const release = await env.open({ storage: ONBOARDED, init: [BRIDGE, RELEASE] });
  try {
    assert.equal(await release.page.$("#dev-badge"), null);
    assert.equal(await release.page.evaluate("devBuild"), false);
  } finally {
    await release.close();
  }
  // A failed first status keeps the badge for the life of the page, even once the agent
  // answers as a release build.
  const failing = await env.open({
    storage: ONBOARDED,
    init: [BRIDGE, RELEASE, "window.__statusFails = true;"],
    clock: true,
  });
  try {
    assert.ok(await failing.page.$("#dev-badge"));
    assert.match(await failing.page.textContent("#main"), /agent not running/);
    await failing.page.evaluate("window.__statusFails = false");
    await ticks(failing.page, 1);
    assert.match(await failing.page.textContent("#main"), /Earning/);
    assert.ok(await failing.page.$("#dev-badge"));
    assert.equal(await failing.page.evaluate("devBuild"), true);
  } finally {
    await failing.close();
  }
});

// The build information is held back until the test lets it go: the marker's state while
// the page does not know the build yet, once the first status has been drawn.
const HELD_INFO = (devBuild) => `window.__bridgeMap = (command, args, next) => {
  if (command === "build_info") {
    window.__infoAsked = true;
    return new Promise((resolve) => { window.__letInfoGo = () => resolve({ channel: "stable", dev_build: ${devBuild} }); });
  }
  if (command === "core" && args.method === "status") return next().then((s) => Object.assign(s, { build: { dev_build: ${devBuild} } }));
  return next();
};`;

const badgeShown = (page) => page.evaluate(() => {
  const b = document.getElementById("dev-badge");
  return b !== null && b.getClientRects().length > 0;
});

test("the development badge is not shown before the build is known, so a release build never shows it", async () => {
  for (const devBuild of [false, true]) {
    const p = await env.open({ storage: ONBOARDED, init: [BRIDGE, HELD_INFO(devBuild)], waitStart: false });
    try {
      await p.page.waitForFunction(() => window.__infoAsked === true && /Earning/.test(document.getElementById("main").textContent));
      assert.equal(await badgeShown(p.page), false, `dev_build ${devBuild}: shown before the build is known`);
      await p.page.evaluate(() => setView("settings"));
      assert.equal(await p.page.evaluate(() => document.querySelector("#main .badge-dev") !== null), false, `dev_build ${devBuild}: Settings says DEV BUILD before the build is known`);
      await p.page.evaluate(() => window.__letInfoGo());
      await p.page.waitForFunction(() => buildKnown);
      assert.equal(await badgeShown(p.page), devBuild, `dev_build ${devBuild}: badge once known`);
      assert.equal(await p.page.evaluate(() => document.querySelector("#main .badge-dev") !== null), devBuild);
      assert.deepEqual(await p.faults(), []);
    } finally {
      await p.close();
    }
  }
});

test("with the bridge, failures of ensure_core, set_locale and build_info are dropped", async () => {
  const failing = `window.__bridgeMap = (command, args, next) =>
    ["ensure_core", "set_locale", "build_info"].includes(command) ? Promise.reject("host says no") : next();`;
  const p = await env.open({ storage: ONBOARDED, init: [BRIDGE, failing] });
  try {
    assert.match(await p.page.textContent("#main"), /Earning/);
    assert.equal(await p.page.evaluate("buildInfo"), null);
    assert.ok(await p.page.$("#dev-badge"));
    assert.equal(await p.page.textContent("#live"), "");
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});

test("the English catalogue failing at start: keys are shown, and a poll tick retries", async () => {
  env.server.override("/locales/en.json", 500, "down");
  let p;
  try {
    p = await env.open({ storage: ONBOARDED, clock: true });
    assert.equal(await p.page.textContent('#tabs button[data-view="home"] span'), "nav.home");
    assert.equal(await p.page.textContent(".skip-link"), "shell.skip");
    assert.equal(await p.page.textContent(".side-status-text"), "hero.earning.title");
    assert.match(await p.page.textContent("#main"), /home\.today\.title/);
    assert.equal(await p.page.evaluate("enMessages"), null);

    // Still failing: the next tick retries and shows keys again.
    const before = env.server.requests.filter((r) => r === "/locales/en.json").length;
    await ticks(p.page, 1);
    await p.page.waitForFunction(() => !localeRetry);
    assert.equal(env.server.requests.filter((r) => r === "/locales/en.json").length, before + 1);
    assert.equal(await p.page.textContent('#tabs button[data-view="home"] span'), "nav.home");

    env.server.clear("/locales/en.json");
    await ticks(p.page, 1);
    await p.page.waitForFunction(() => enMessages !== null && !localeRetry);
    await p.page.waitForFunction(() => document.querySelector(".side-status-text").textContent === "Earning");
    assert.equal(await p.page.textContent('#tabs button[data-view="home"] span'), "Home");
    assert.equal(await p.page.textContent(".skip-link"), "Skip to content");
    assert.match(await p.page.textContent("#main"), /Today's work/);
    // Once English is there, no tick asks again.
    const after = env.server.requests.filter((r) => r === "/locales/en.json").length;
    await ticks(p.page, 2);
    assert.equal(env.server.requests.filter((r) => r === "/locales/en.json").length, after);
    assert.deepEqual(await p.faults([/status of 500/]), []);
  } finally {
    env.server.clear("/locales/en.json");
    if (p) await p.close();
  }
});

test("the start leaves the focus in main and the window at the top; the view enters with its animation, and again on the next view", async () => {
  for (const init of [[], [BRIDGE]]) {
    const p = await env.open({ storage: ONBOARDED, init, context: { viewport: { width: 1100, height: 400 } } });
    try {
      const { page } = p;
      const label = init.length ? "with the bridge" : "without the bridge";
      assert.equal(await page.evaluate(() => document.activeElement.id), "main", label);
      assert.equal(await page.evaluate(() => window.scrollY), 0, label);
      assert.equal(await page.evaluate(() => document.getElementById("main").classList.contains("enter")), true, label);
      const names = () => page.evaluate(() => document.getElementById("main").getAnimations().map((a) => a.animationName));
      assert.deepEqual(await names(), ["enter"], label);
      await page.evaluate(() => {
        window.__entered = document.getElementById("main").getAnimations()[0];
      });
      await page.evaluate(() => window.scrollTo(0, 300));
      await page.click('#tabs button[data-view="settings"]');
      assert.deepEqual(await names(), ["enter"], label);
      assert.equal(await page.evaluate(() => document.getElementById("main").getAnimations()[0] !== window.__entered), true, `${label}: the animation starts again`);
      assert.equal(await page.evaluate(() => document.activeElement.id), "main", label);
      assert.equal(await page.evaluate(() => window.scrollY), 0, label);
      assert.deepEqual(await p.faults(), []);
    } finally {
      await p.close();
    }
  }
});
