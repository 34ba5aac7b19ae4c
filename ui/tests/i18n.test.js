"use strict";
// The page's localisation engine without a document: matching, parsing, rendering,
// fallback and formatting.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const I18N = require("../i18n.js");

const SOURCE = fs.readFileSync(path.join(__dirname, "..", "i18n.js"), "utf8");

// The script as the page loads it: a classic script in a fresh global, no module object.
function freshEngine() {
  const context = vm.createContext({});
  vm.runInContext(SOURCE, context, { filename: "i18n.js" });
  return context.I18N;
}

// A catalogue object for one message under the key "m".
const one = (locale, message) => I18N.create(locale, { m: message }, {});

test("loads as a classic script and publishes I18N; before any use every key is itself", () => {
  const engine = freshEngine();
  assert.equal(typeof engine, "object");
  assert.equal(engine.locale(), "en");
  assert.equal(engine.dir(), "ltr");
  assert.equal(engine.t("settings.language.title"), "settings.language.title");
  assert.equal(engine.rich("a<b"), "a&lt;b");
  assert.deepEqual(
    Array.from(engine.LOCALES, (l) => l.code),
    ["en", "tr", "es", "pt-BR", "fr", "de", "zh-CN", "ja", "ko", "hi", "id", "ar"],
  );
  assert.equal(engine.DEFAULT, "en");
  assert.deepEqual(Array.from(engine.TAGS), ["b", "link"]);
});

test("match and resolve", () => {
  const cases = [
    [["pt-PT"], "pt-BR"],
    ["zh_TW", "zh-CN"],
    [" EN-us ", "en"],
    [["x-abc", "fr-CA"], "fr"],
    [["sv", "de-AT"], "de"],
    ["sv", null],
    [undefined, null],
    [[], null],
    [[42, null, "ja"], "ja"],
    ["pt-br", "pt-BR"],
    ["\u3000ko\u0085", "ko"], // any Unicode white space is trimmed
    [["fr-CA", "en"], "fr"], // the first entry that matches at all wins
    ["en-", null],
    ["e", null],
    ["engl", null],
    ["de-toolongsubtag", null],
    ["zh-Hant-TW", "zh-CN"],
    ["ar-EG", "ar"],
    ["de-" + "abcdefgh-".repeat(5) + "x", "de"], // longer than the host's limit: still matched here
  ];
  for (const [input, want] of cases) {
    assert.equal(I18N.match(input), want, JSON.stringify(input));
    assert.equal(I18N.resolve(input), want === null ? "en" : want, JSON.stringify(input));
  }
});

test("info gives the registry entry, English for anything else", () => {
  assert.deepEqual({ ...I18N.info("ar") }, { code: "ar", name: "العربية", dir: "rtl" });
  assert.equal(I18N.info("pt-br").code, "en"); // exact code only
  assert.equal(I18N.info(undefined).code, "en");
});

test("flatten joins member names with dots and keeps non-object leaves as they are", () => {
  const flat = I18N.flatten({ a: { b: "x", c: { d: "y" } }, e: ["z"], f: null, g: 3 });
  assert.deepEqual(flat, { "a.b": "x", "a.c.d": "y", e: ["z"], f: null, g: 3 });
  assert.deepEqual(Object.keys(I18N.flatten(JSON.parse('{"__proto__": {"x": "y"}}'))), ["__proto__.x"]);
  assert.deepEqual(I18N.flatten(null), {});
  // A deep nesting does not overflow the stack.
  let deep = "leaf";
  for (let i = 0; i < 20000; i++) deep = { k: deep };
  assert.equal(Object.keys(I18N.flatten(deep))[0].split(".").length, 20000);
});

test("plurals by the locale's rules, exact values first", () => {
  const en = "{n, plural, =0 {none} one {# item} other {# items}}";
  const ar = "{n, plural, zero {z#} one {o#} two {t#} few {f#} many {m#} other {x#}}";
  const cases = [
    ["en", en, { n: 0 }, "none"],
    ["en", en, { n: 1 }, "1 item"],
    ["en", en, { n: 2 }, "2 items"],
    ["en", en, { n: 1000 }, "1,000 items"],
    ["en", en, {}, "— items"],
    ["en", en, { n: null }, "— items"],
    ["en", en, { n: "" }, "— items"],
    ["en", en, { n: "1" }, "1 item"],
    ["en", en, { n: Infinity }, "— items"],
    ["ar", ar, { n: 0 }, "z0"],
    ["ar", ar, { n: 1 }, "o1"],
    ["ar", ar, { n: 2 }, "t2"],
    ["ar", ar, { n: 3 }, "f3"],
    ["ar", ar, { n: 11 }, "m11"],
    ["ar", ar, { n: 100 }, "x100"],
    ["ja", "{n, plural, one {one} other {other #}}", { n: 1 }, "other 1"],
    ["ko", "{n, plural, one {one} other {other #}}", { n: 1 }, "other 1"],
    ["en", "{n, plural, =1 {exactly one} one {#} other {#}}", { n: 1 }, "exactly one"],
    ["en", "{n, plural, other {a {k, select, x {# x} other {# o}}}}", { n: 3, k: "x" }, "a 3 x"],
    ["en", "{n, plural, one {<b>#</b>} other {#}}", { n: 1 }, "1"],
  ];
  for (const [locale, message, values, want] of cases) {
    const got = one(locale, message).t("m", values);
    assert.equal(got, want, `${locale} ${message} ${JSON.stringify(values)}`);
  }
});

test("number arguments, selects, simple values and quoting", () => {
  const cases = [
    ["en", "{r, number, percent}", { r: 0.35 }, "35%"],
    ["tr", "{r, number, percent}", { r: 0.35 }, "%35"],
    ["en", "{r, number, percent}", { r: 0.355 }, "36%"],
    ["en", "{n, number, integer}", { n: 2.6 }, "3"],
    ["en", "{n, number}", { n: 1234.5 }, "1,234.5"],
    ["de", "{n, number}", { n: 1234.5 }, "1.234,5"],
    ["en", "{n, number}", { n: "abc" }, "—"],
    ["en", "{n, number}", { n: null }, "—"],
    ["en", "{k, select, a {A} other {O}}", { k: "a" }, "A"],
    ["en", "{k, select, a {A} other {O}}", { k: "b" }, "O"],
    ["en", "{k, select, a {A} other {O}}", { k: null }, "O"],
    ["en", "{k, select, a {A} other {O}}", {}, "O"],
    ["en", "{k, select, constructor {C} other {O}}", { k: "toString" }, "O"],
    ["en", "{x}", { x: 5 }, "5"],
    ["en", "{x}", { x: null }, "—"],
    ["en", "{x}", { x: undefined }, "{x}"],
    ["en", "{x}", Object.create({ x: "inherited" }), "{x}"],
    ["en", "{ x }", {}, "{x}"],
    ["en", "it''s", {}, "it's"],
    ["en", "'{'x'}'", {}, "{x}"],
    ["fr", "l'appareil d'Anne", {}, "l'appareil d'Anne"],
    ["en", "a '<b>' tag", {}, "a <b> tag"],
    ["en", "'#' and #", {}, "'#' and #"],
    ["en", "{n, plural, other {'#' is #}}", { n: 4 }, "# is 4"],
    ["en", "{d, date, long}", { d: "2026-11-17" }, "Nov 17, 2026"],
    ["en", "{d, date}", { d: "not a date" }, "—"],
    ["en", "{t, time}", { t: Date.UTC(2026, 0, 1, 0, 0) }, I18N.create("en", {}, {}).fmt.time(Date.UTC(2026, 0, 1, 0, 0))],
    ["en", "<b>x</b> <link>y</link>", {}, "x y"],
    ["en", "<i>x</i> <B>y</B> < b>", {}, "<i>x</i> <B>y</B> < b>"],
  ];
  for (const [locale, message, values, want] of cases) {
    assert.equal(one(locale, message).t("m", values), want, `${locale} ${message}`);
  }
});

test("rich escapes texts and values and applies only the two tags", () => {
  const tags = { b: (h) => `<strong>${h}</strong>`, link: (h) => `<button data-link="dashboard">${h}</button>` };
  const cases = [
    ["<b>{amount}</b>", { amount: "$1 & <2>" }, tags, "<strong>$1 &amp; &lt;2&gt;</strong>"],
    ["<b>{amount}</b>", { amount: "$1" }, {}, "$1"],
    ["<b>{amount}</b>", { amount: "$1" }, undefined, "$1"],
    ["a <link>b \"c\" it's</link>", {}, tags, 'a <button data-link="dashboard">b &quot;c&quot; it&#39;s</button>'],
    // An apostrophe right before a tag starts quoted text: this one is never closed.
    ["l'<b>x</b>", {}, tags, "m"],
    ["<i>x</i>", {}, tags, "&lt;i&gt;x&lt;/i&gt;"],
    ["{v}", { v: "<script>alert(1)</script>" }, tags, "&lt;script&gt;alert(1)&lt;/script&gt;"],
    ["{n, plural, one {<b>#</b> day} other {<b>#</b> days}}", { n: 2 }, tags, "<strong>2</strong> days"],
    ["{v}", {}, tags, "{v}"],
  ];
  for (const [message, values, tagFns, want] of cases) {
    assert.equal(one("en", message).rich("m", values, tagFns), want, message);
  }
  assert.equal(one("en", "{v}").t("m", { v: "<script>" }), "<script>");
  assert.equal(one("en", "<b>{amount}</b>").t("m", { amount: "$1" }), "$1");
  assert.equal(I18N.create("en", {}, {}).rich("no.such<key>"), "no.such&lt;key&gt;");
});

test("syntax errors name the reason, the position and the message", () => {
  const cases = [
    ["{n, plural, one {x}}", "plural without other at 0"],
    ["a {k, select, x {y}}", "select without other at 2"],
    ["{n, number, currency}", "unknown number style currency at 12"],
    ["{n, foo}", "unknown type foo at 4"],
    ["{n", "expected , or } at 2"],
    ["{n x}", "expected , or } at 3"],
    ["{", "expected a name at 1"],
    ["{ , x}", "expected a name at 2"],
    ["{n,}", "expected a name at 3"],
    ["{n, number, }", "expected a name at 12"],
    ["{n, number x}", "expected } at 11"],
    ["{n, plural {x}}", "expected , at 11"],
    ["{n, plural, one x}", "expected { at 16"],
    ["{n, plural, =x {a} other {b}}", "bad exact value at 12"],
    ["{n, plural, = {a} other {b}}", "bad exact value at 12"],
    ["{n, select, a {a} a {b} other {c}}", "duplicate option a at 18"],
    ["{n, plural, other {a}", "missing } at 21"],
    ["{n, plural, other {a", "missing } at 20"],
    ["a } b", "unexpected } at 2"],
    ["<b>x", "missing </b> at 4"],
    ["<link>x<b>y</link>", "unexpected </link> at 11"],
    ["x</b>", "unexpected </b> at 1"],
    ["<b>{n, plural, other {x</b>}}</b>", "unexpected </b> at 23"],
    ["<b>a}</b>", "unexpected } at 4"],
    ["'{x", "unterminated quote at 0"],
    ["{n, plural, other {'#}}", "unterminated quote at 19"],
  ];
  for (const [message, reason] of cases) {
    assert.throws(
      () => I18N.parse(message),
      (e) => e instanceof SyntaxError && e.message === `${reason} in ${JSON.stringify(message)}`,
      message,
    );
  }
  // Date and time accept any style word; "#" outside a plural is text.
  assert.deepEqual(I18N.parse("{d, date, whatever}"), [{ type: "arg", name: "d", format: "date", style: null }]);
  assert.deepEqual(I18N.parse("#1"), [{ type: "text", value: "#1" }]);
});

test("a translation that is missing, empty, not text or broken falls back to English", () => {
  const en = { a: { ok: "English ok", empty: "English empty", num: "English num", broken: "English broken", gone: "English gone" } };
  const tr = { a: { ok: "Türkçe", empty: "", num: 7, broken: "{n, plural, one {x}}" }, extra: "only here" };
  const c = I18N.create("tr-TR", tr, en);
  assert.equal(c.locale, "tr");
  assert.equal(c.dir, "ltr");
  const cases = [
    ["a.ok", "Türkçe"],
    ["a.empty", "English empty"],
    ["a.num", "English num"],
    ["a.broken", "English broken"],
    ["a.gone", "English gone"],
    ["extra", "only here"],
    ["a", "a"],
    ["nope", "nope"],
  ];
  for (const [key, want] of cases) assert.equal(c.t(key), want, key);
  assert.equal(c.has("a.broken"), true);
  assert.equal(c.has("a"), false);
  // Broken in both: no message at all.
  const both = I18N.create("fr", { k: "{" }, { k: "}" });
  assert.equal(both.has("k"), false);
  assert.equal(both.t("k"), "k");
  // Any other code gives English with its direction.
  const other = I18N.create("xx-YY", {}, {});
  assert.equal(other.locale, "en");
  assert.equal(I18N.create("ar-SA", {}, {}).dir, "rtl");
});

test("t, rich, locale, dir and fmt follow every later use", () => {
  const { t, rich, locale, dir, fmt } = I18N; // kept under the caller's own names
  const en = { k: "English {n, number}" };
  const ar = { k: "عربي" };
  assert.equal(I18N.use("ar-EG", ar, en), "ar");
  assert.equal(locale(), "ar");
  assert.equal(dir(), "rtl");
  assert.equal(t("k"), "عربي");
  assert.equal(fmt.weekday(0), I18N.create("ar", {}, {}).fmt.weekday(0));
  assert.equal(I18N.use("de", {}, en), "de");
  assert.equal(t("k", { n: 1234.5 }), "English 1.234,5");
  assert.equal(rich("k", { n: 1 }), "English 1");
  assert.equal(dir(), "ltr");
  assert.equal(fmt.number(0.5, { style: "percent" }), "50\u00a0%");
  assert.equal(I18N.use("sv", {}, {}), "en");
  assert.equal(t("k"), "k");
});

test("formatting functions", () => {
  const en = I18N.create("en", {}, {}).fmt;
  const weekdays = [0, 1, 2, 3, 4, 5, 6, 7, -1, 13].map(en.weekday);
  assert.deepEqual(weekdays, ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun", "Mon", "Sun", "Sun"]);
  assert.equal(en.weekday(NaN), "—");
  assert.equal(en.list(["Mon", "Tue", "Wed"]), "Mon, Tue, and Wed");
  assert.equal(en.list([1, "b"]), "1 and b");
  assert.equal(en.list(null), "");
  assert.equal(I18N.create("de", {}, {}).fmt.weekday(6), "So");
  const numbers = [
    [1234.5, "1,234.5"],
    ["12", "12"],
    [null, "—"],
    [undefined, "—"],
    ["", "—"],
    [NaN, "—"],
    [Infinity, "—"],
    [Symbol("x"), "—"],
    [{}, "—"],
  ];
  for (const [value, want] of numbers) assert.equal(en.number(value), want, String(value));
  assert.equal(en.number(3, { style: "bogus" }), "3"); // options the web view refuses
  const dates = [
    ["2026-11-17", "Nov 17, 2026"],
    ["2026-02-30", "—"], // no such day
    ["", "—"],
    [null, "—"],
    [undefined, "—"],
    ["soon", "—"],
    [new Date(NaN), "—"],
    [true, "—"],
  ];
  for (const [value, want] of dates) assert.equal(en.date(value), want, String(value));
  assert.equal(en.date("2026-11-17", { month: "long", day: "numeric" }), "November 17");
  assert.equal(en.time(null), "—");
  assert.match(en.time(Date.UTC(2026, 0, 1, 13, 5)), /^\d\d:\d\d( [AP]M)?$/);
  assert.equal(en.relative(-1, "day"), "yesterday");
  assert.equal(en.relative(3, "day"), "in 3 days");
  assert.equal(en.relative(NaN, "day"), "—");
  assert.equal(en.relative(1, "fortnight"), "—");
});
