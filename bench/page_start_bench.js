#!/usr/bin/env node
"use strict";
// How soon the page shows the home view after a navigation, against the first frame of the
// same document with its scripts taken out, in the same browser and the same run: Debian's
// Chromium through ui/'s playwright-core, the page served by the page tests' static server
// (with the program's content security policy) and answered by the preview backend.
//
//   node bench/page_start_bench.js [--rounds=N]     (after `cd ui && npm ci`)
//
// Each round loads both documents in fresh browser contexts, in alternating order. A
// document's time is measured from the start of its navigation to the end of the first frame
// that shows it: for the page, the first frame after the home view is in `main`; for the
// script-free document, the first frame after it was parsed (its style sheet loaded). The
// figures are medians over the rounds.
const path = require("node:path");
const { launchBrowser, FREEZE_SCRIPT } = require(path.join(__dirname, "..", "ui", "tests", "browser", "support", "harness.js"));
const { startPageServer } = require(path.join(__dirname, "page_server.js"));

const rounds = Number((process.argv.find((a) => a.startsWith("--rounds=")) || "--rounds=10").slice(9));

// Runs before any script of either document. `window.__drawn` is set to the end of the
// first frame after `ready()` holds: a frame callback, then a message, which runs once
// the frame's work is done.
const PROBE = (marker) => `
  (() => {
    const ready = () => ${marker};
    const frameAfter = () => requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => { window.__drawn = performance.now(); report(); };
      ch.port2.postMessage(0);
    });
    // Reported through the console once both are known, so that nothing polls the page.
    window.__paint = {};
    const report = () => {
      const fcp = window.__paint["first-contentful-paint"];
      if (window.__drawn === undefined || fcp === undefined || window.__reported) return;
      window.__reported = true;
      console.debug("__measured " + JSON.stringify({ drawn: window.__drawn, seen: window.__seen, fcp }));
    };
    new PerformanceObserver((l) => { for (const e of l.getEntries()) window.__paint[e.name] = e.startTime; report(); })
      .observe({ type: "paint", buffered: true });
    const check = () => { if (window.__seen) return; if (ready()) { window.__seen = performance.now(); frameAfter(); } };
    new MutationObserver(check).observe(document, { childList: true, subtree: true });
    document.addEventListener("DOMContentLoaded", check);
  })();
  try { localStorage.setItem("brenvo.onboarded", "true"); } catch (e) {}
  ${FREEZE_SCRIPT};
`;
const HOME_READY = `document.getElementById("today-h") !== null`;
const PARSED_READY = `document.readyState !== "loading"`;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

async function measure(browser, url, marker) {
  const context = await browser.newContext({ locale: "en-US", viewport: { width: 1100, height: 800 } });
  try {
    await context.addInitScript(PROBE(marker));
    const page = await context.newPage();
    const measured = new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no measurement from ${url}`)), 20000);
      page.on("console", (m) => {
        if (!m.text().startsWith("__measured ")) return;
        clearTimeout(timer);
        resolve(JSON.parse(m.text().slice(11)));
      });
    });
    await page.goto(url, { waitUntil: "commit" });
    return await measured;
  } finally {
    await context.close();
  }
}

(async () => {
  const server = await startPageServer();
  const browser = await launchBrowser();
  const page = [];
  const bare = [];
  try {
    const pageUrl = `${server.base}/index.html#view=home`;
    const bareUrl = `${server.base}/bare.html`;
    await measure(browser, pageUrl, HOME_READY); // warm the browser up
    await measure(browser, bareUrl, PARSED_READY);
    for (let r = 0; r < rounds; r++) {
      if (r % 2 === 0) {
        page.push(await measure(browser, pageUrl, HOME_READY));
        bare.push(await measure(browser, bareUrl, PARSED_READY));
      } else {
        bare.push(await measure(browser, bareUrl, PARSED_READY));
        page.push(await measure(browser, pageUrl, HOME_READY));
      }
    }
  } finally {
    await browser.close();
    await server.close();
  }
  const ms = (x) => `${x.toFixed(1)} ms`.padStart(10);
  console.log(`${rounds} rounds, page and script-free document alternating; medians`);
  console.log(`${"".padEnd(40)} ${"page".padStart(10)} ${"no script".padStart(10)}  ratio`);
  const row = (name, a, b) => console.log(`${name.padEnd(40)} ${ms(a)} ${ms(b)}  ${(a / b).toFixed(2)}x`);
  row("drawn (home view / parsed document)", median(page.map((x) => x.drawn)), median(bare.map((x) => x.drawn)));
  row("first contentful paint", median(page.map((x) => x.fcp)), median(bare.map((x) => x.fcp)));
  console.log(`home view in main at ${median(page.map((x) => x.seen)).toFixed(1)} ms`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
