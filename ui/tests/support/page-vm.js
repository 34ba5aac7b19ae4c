"use strict";
// Loads the page's pure script sources (helpers, cards) into a fresh script context with the
// real localisation engine and a catalogue, without any document: the way the page's
// renderers are tested in Node.
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const UI = path.resolve(__dirname, "..", "..");
const I18N_SOURCE = fs.readFileSync(path.join(UI, "i18n.js"), "utf8");
const EN = JSON.parse(fs.readFileSync(path.join(UI, "locales", "en.json"), "utf8"));

const PURE_FILES = ["10-helpers.js", "15-agent-texts.js", "20-cards.js"];

// -> a proxy whose members are the script's global declarations (functions and consts).
function loadPage({ catalogue = EN, locale = "en", files = PURE_FILES } = {}) {
  const context = vm.createContext({});
  vm.runInContext(I18N_SOURCE, context, { filename: "i18n.js" });
  const source = ['"use strict";', ...files.map((f) => fs.readFileSync(path.join(UI, "src", f), "utf8"))].join("\n");
  vm.runInContext(source, context, { filename: "page-sources.js" });
  context.I18N.use(locale, catalogue, EN);
  return new Proxy(
    {},
    {
      get(_, name) {
        if (typeof name !== "string") return undefined;
        return vm.runInContext(name, context);
      },
    },
  );
}

// The texts of a piece of markup, tags dropped and the five escapes undone.
function markupText(html) {
  return html
    .replace(/<[^>]*>/g, " ")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&amp;/g, "&")
    .replace(/\s+/g, " ")
    .trim();
}

module.exports = { markupText, loadPage, EN, UI };
