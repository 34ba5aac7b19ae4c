"use strict";
// The page catalogues: English holds exactly the keys the page uses, and every locale holds
// the same keys in the same order and nesting, with messages that parse and keep English's
// arguments, select options and tags, and plurals in its own language's categories.
//
// Every locale of the registry must have its file: a missing one fails.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");

const I18N = require("../i18n.js");

const LOCALE_DIR = path.join(__dirname, "..", "locales");
const KEYS = fs.readFileSync(path.join(__dirname, "fixtures", "i18n", "keys.txt"), "utf8").split("\n").filter(Boolean);

const GROUPS = [
  ["common", 13], ["shell", 6], ["nav", 4], ["mode", 3], ["hero", 41], ["pilot", 1], ["hw", 15],
  ["bench", 9], ["perf", 25], ["consent", 6], ["estimate", 17], ["earnings", 27], ["payout", 8],
  ["device", 36], ["schedule", 6], ["reliability", 24], ["onboarding", 68], ["notices", 6],
  ["clock", 4], ["actions", 4], ["loading", 1], ["agentDown", 4], ["agentText", 33], ["home", 19], ["controls", 21],
  ["autostart", 5], ["update", 6], ["settings", 50], ["toast", 9], ["legal", 2],
];

function load(code) {
  const file = path.join(LOCALE_DIR, `${code}.json`);
  if (!fs.existsSync(file)) return null;
  const text = fs.readFileSync(file, "utf8");
  assert.ok(!text.startsWith("\uFEFF"), `${code}.json starts with a byte order mark`);
  return JSON.parse(text);
}

// Member names at every level: no dots, at most four levels, leaves are texts.
function checkShape(code, node, depth, where) {
  for (const [name, value] of Object.entries(node)) {
    const at = where ? `${where}.${name}` : name;
    assert.ok(!name.includes("."), `${code}: member name with a dot: ${at}`);
    if (value !== null && typeof value === "object" && !Array.isArray(value)) {
      assert.ok(depth < 4, `${code}: nested deeper than four levels at ${at}`);
      checkShape(code, value, depth + 1, at);
    } else {
      assert.equal(typeof value, "string", `${code}: ${at} is not a text`);
      assert.ok(value.trim() !== "", `${code}: ${at} is empty`);
    }
  }
}

// What a message promises to its caller: its arguments with their types, the options of
// each select, its tags, and the option keys of each plural.
function signature(code, key, text) {
  let nodes;
  try {
    nodes = I18N.parse(text);
  } catch (e) {
    assert.fail(`${code}: ${key}: ${e.message}`);
  }
  const sig = { args: new Set(), selects: {}, plurals: {}, tags: [] };
  const walk = (list) => {
    for (const node of list) {
      if (node.type === "arg") {
        sig.args.add(`${node.name}:${node.format || "text"}${node.style ? `,${node.style}` : ""}`);
      } else if (node.type === "plural" || node.type === "select") {
        sig.args.add(`${node.name}:${node.type}`);
        const keys = Object.keys(node.options).sort();
        (node.type === "plural" ? sig.plurals : sig.selects)[node.name] = keys;
        for (const k of keys) walk(node.options[k]);
      } else if (node.type === "tag") {
        sig.tags.push(node.name);
        walk(node.children);
      }
    }
  };
  walk(nodes);
  sig.args = [...sig.args].sort();
  sig.tags.sort();
  return sig;
}

const categoriesOf = (code) => [...new Intl.PluralRules(code).resolvedOptions().pluralCategories, "other"]
  .filter((c, i, all) => all.indexOf(c) === i)
  .sort();

// Syntax the catalogues do not use: a slip here changes what a text shows.
function checkSyntaxInUse(code, key, text, sig) {
  // An apostrophe before a brace, a tag or "#" starts quoted text (French elisions!).
  assert.ok(!/'['{}<#]/.test(text), `${code}: ${key}: apostrophe quoting changes the text: ${text}`);
  // A percentage is a number argument, so that the language's number format writes it: a
  // sign written here would read otherwise than the page's own percentages.
  assert.ok(!text.includes("%"), `${code}: ${key}: a percent sign of its own: ${text}`);
  for (const arg of sig.args) {
    assert.ok(!/:(date|time)$|,integer$/.test(arg), `${code}: ${key}: unused argument kind ${arg}`);
  }
  for (const [name, keys] of Object.entries(sig.plurals)) {
    assert.deepEqual(keys, categoriesOf(code), `${code}: ${key}: plural ${name} options`);
  }
}

const en = load("en");
const enFlat = en ? I18N.flatten(en) : {};
const enSigs = {};

test("English holds exactly the page's keys, in its groups and order", () => {
  assert.ok(en, "en.json is missing");
  checkShape("en", en, 1, "");
  assert.deepEqual(Object.keys(en), GROUPS.map(([g]) => g));
  for (const [group, count] of GROUPS) assert.equal(Object.keys(I18N.flatten(en[group])).length, count, group);
  assert.deepEqual(Object.keys(enFlat), KEYS);
  for (const key of KEYS) {
    enSigs[key] = signature("en", key, enFlat[key]);
    checkSyntaxInUse("en", key, enFlat[key], enSigs[key]);
  }
});

for (const { code } of I18N.LOCALES) {
  if (code === "en") continue;
  const file = `${code}.json`;

  test(`${code} matches English key for key`, () => {
    const cat = load(code);
    assert.ok(cat, `${file} is missing`);
    checkShape(code, cat, 1, "");
    const flat = I18N.flatten(cat);
    assert.deepEqual(Object.keys(flat), KEYS, `${code}: keys, order or nesting differ from English`);
    for (const key of KEYS) {
      const text = flat[key];
      const sig = signature(code, key, text);
      const want = enSigs[key] || signature("en", key, enFlat[key]);
      assert.deepEqual(sig.args, want.args, `${code}: ${key}: arguments`);
      assert.deepEqual(sig.selects, want.selects, `${code}: ${key}: select options`);
      assert.deepEqual(sig.tags, want.tags, `${code}: ${key}: tags`);
      assert.deepEqual(Object.keys(sig.plurals).sort(), Object.keys(want.plurals).sort(), `${code}: ${key}: plurals`);
      checkSyntaxInUse(code, key, text, sig);
    }
  });
}

// One word for one thing, across the page and the host's catalogues (host/locales), which
// give the tray menu its texts.
const HOST_LOCALE_DIR = path.join(__dirname, "..", "..", "host", "locales");
const loadHost = (code) => JSON.parse(fs.readFileSync(path.join(HOST_LOCALE_DIR, `${code}.json`), "utf8"));

test("the tray's Pause and Resume read as the page's buttons, in every language", () => {
  const faults = [];
  for (const { code } of I18N.LOCALES) {
    const page = I18N.flatten(load(code));
    const host = I18N.flatten(loadHost(code));
    if (host["tray.pause"] !== page["actions.pauseHour"]) faults.push(`${code}: tray "${host["tray.pause"]}", page "${page["actions.pauseHour"]}"`);
    if (host["tray.resume"] !== page["common.resume"]) faults.push(`${code}: tray "${host["tray.resume"]}", page "${page["common.resume"]}"`);
  }
  assert.deepEqual(faults, []);
});

test("words that must not read as something else: a payout taken back, the development keys", () => {
  const faults = [];
  for (const { code } of I18N.LOCALES) {
    const page = I18N.flatten(load(code));
    // The state's label is its hint's own word, and never the word for "resumed".
    const label = page["earnings.state.clawedBack"];
    if (label === page["toast.resumed"]) faults.push(`${code}: "${label}" is also the word for resumed`);
    if (["fr", "es"].includes(code) && !page["earnings.hint.clawedBack"].startsWith(label)) faults.push(`${code}: "${label}" against its hint "${page["earnings.hint.clawedBack"]}"`);
  }
  // Japanese says キー for a key throughout, in the page and the host.
  const ja = [...Object.entries(I18N.flatten(load("ja"))), ...Object.entries(I18N.flatten(loadHost("ja")))];
  for (const [key, text] of ja) if (typeof text === "string" && text.includes("鍵")) faults.push(`ja: ${key}: "${text}"`);
  assert.deepEqual(faults, []);
});
