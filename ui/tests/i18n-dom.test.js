"use strict";
// The document side of the engine in a real DOM: the root's language and direction, and
// the pass over data-i18n and data-i18n-attr.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { JSDOM } = require("jsdom");

const SOURCE = fs.readFileSync(path.join(__dirname, "..", "i18n.js"), "utf8");

const PAGE = `<!doctype html><html lang="en"><head><title>Brenvo Compute</title></head><body>
  <a id="skip" href="#main" data-i18n="shell.skip">Skip to content</a>
  <span id="badge" data-i18n="common.devBuild" data-i18n-attr="title:common.devBuildTitle;href:common.devBuild">DEV BUILD</span>
  <button id="toggle" data-i18n-attr=" aria-label : shell.themeToggle ; title:shell.themeToggleTitle;title:;bogus;alt:no.such.key"></button>
  <p id="markup" data-i18n="sample.markup"><em>old</em></p>
  <section id="part" data-i18n="nav.home"><span data-i18n="nav.device">Device</span></section>
</body></html>`;

const EN = {
  common: { devBuild: "DEV BUILD", devBuildTitle: "Development build: dev keys, dev update channel, test network. Not a release." },
  shell: { skip: "Skip to content", themeToggle: "Switch colour theme", themeToggleTitle: "Switch theme" },
  nav: { home: "Home", device: "Device" },
  sample: { markup: "<i>bold</i> & <b>more</b>" },
};
const AR = { shell: { skip: "تخطَّ إلى المحتوى" }, common: { devBuild: "إصدار تطوير" } };

function page() {
  const dom = new JSDOM(PAGE, { runScripts: "outside-only" });
  dom.window.eval(SOURCE); // as the page's classic script
  return { window: dom.window, doc: dom.window.document, I18N: dom.window.I18N };
}

test("use sets the root's language and direction; until then the document's own stay", () => {
  const { doc, I18N } = page();
  const root = doc.documentElement;
  assert.equal(root.getAttribute("lang"), "en");
  assert.equal(root.hasAttribute("dir"), false);
  assert.equal(I18N.use("ar", AR, EN), "ar");
  assert.equal(root.getAttribute("lang"), "ar");
  assert.equal(root.getAttribute("dir"), "rtl");
  assert.equal(I18N.use("pt-PT", {}, EN), "pt-BR");
  assert.equal(root.getAttribute("lang"), "pt-BR");
  assert.equal(root.getAttribute("dir"), "ltr");
});

test("applyDom sets texts and the allowed attributes only", () => {
  const { doc, I18N } = page();
  I18N.use("ar", AR, EN);
  I18N.applyDom(doc);
  const $ = (id) => doc.getElementById(id);
  assert.equal($("skip").textContent, "تخطَّ إلى المحتوى");
  assert.equal($("badge").textContent, "إصدار تطوير");
  assert.equal($("badge").getAttribute("title"), EN.common.devBuildTitle); // English fallback
  assert.equal($("badge").hasAttribute("href"), false); // href is not one of the attributes
  assert.equal($("toggle").getAttribute("aria-label"), "Switch colour theme");
  assert.equal($("toggle").getAttribute("title"), "Switch theme"); // the empty key is ignored
  assert.equal($("toggle").getAttribute("alt"), "no.such.key");
  // Texts, never markup.
  assert.equal($("markup").textContent, "<i>bold</i> & more");
  assert.equal($("markup").children.length, 0);
  // The whole text content is replaced, children included.
  assert.equal($("part").textContent, "Home");
});

test("applyDom on one element covers that element and what lies under it", () => {
  const { doc, I18N } = page();
  I18N.use("en", EN, EN);
  const badge = doc.getElementById("badge");
  badge.textContent = "stale";
  doc.getElementById("skip").textContent = "stale";
  I18N.applyDom(badge);
  assert.equal(badge.textContent, "DEV BUILD");
  assert.equal(doc.getElementById("skip").textContent, "stale");
});

test("with empty catalogues every text is its key", () => {
  const { doc, I18N } = page();
  I18N.use("en", {}, {});
  I18N.applyDom(doc.documentElement);
  assert.equal(doc.getElementById("skip").textContent, "shell.skip");
  assert.equal(doc.getElementById("toggle").getAttribute("aria-label"), "shell.themeToggle");
});
