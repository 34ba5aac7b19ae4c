"use strict";
// The page's sources find each other's functions by name in one script scope: a name that
// no file declares and that the browser does not give fails at the moment it is used, which
// may be a click that no test makes. Every name each script reads is resolved here.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const acorn = require("acorn");
const eslintScope = require("eslint-scope");
const globals = require("globals");
const { bundle, previewBundle } = require("../build/bundle.js");
const { UI } = require("./support/page-vm.js");

// What the window gives every script, and what the page's scripts give one another.
const GIVEN = new Set([...Object.keys(globals.builtin), ...Object.keys(globals.browser), "I18N"]);

// -> the names that `text` reads or writes without a declaration, with their lines.
function undeclared(text, filename, alsoGiven = []) {
  const ast = acorn.parse(text, { ecmaVersion: "latest", sourceType: "script", locations: true, ranges: true });
  const scopes = eslintScope.analyze(ast, { ecmaVersion: 2022, sourceType: "script" });
  const global = scopes.globalScope;
  const declared = new Set(global.variables.map((v) => v.name));
  const found = [];
  for (const ref of global.through) {
    const name = ref.identifier.name;
    if (declared.has(name) || GIVEN.has(name) || alsoGiven.includes(name)) continue;
    if (/\btypeof\s*$/.test(text.slice(Math.max(0, ref.identifier.range[0] - 16), ref.identifier.range[0]))) continue; // asks, never fails
    const line = ref.identifier.loc.start.line;
    // The bundle marks each file; name the file and the line within it.
    const before = text.split("\n").slice(0, line);
    const mark = before.map((l, i) => [/^\/\/ ---- (\S+\.js) ----$/.exec(l), i]).reverse().find(([m]) => m);
    const where = mark ? `${mark[0][1]}:${line - mark[1] - 1}` : `${filename}:${line}`;
    found.push(`${name} (${where})`);
  }
  return found;
}

test("every name the page's scripts use is declared by one of them or given by the browser", () => {
  const scripts = [
    // i18n.js also exports itself where Node loads it, behind a typeof check.
    ["i18n.js", fs.readFileSync(path.join(UI, "i18n.js"), "utf8"), ["module"]],
    ["the program's app.js", bundle()],
    ["the preview's app.js", previewBundle()],
  ];
  for (const [name, text, alsoGiven] of scripts) assert.deepEqual(undeclared(text, name, alsoGiven), [], name);
});

test("the check finds a name that no file declares", () => {
  const text = '"use strict";\n// ---- 10-a.js ----\nfunction a() { return b(); }\n// ---- 20-c.js ----\nconst c = typeof maybe;\nfunction d() { return c + typo; }\n';
  assert.deepEqual(undeclared(text, "test"), ["b (10-a.js:1)", "typo (20-c.js:2)"]);
});
