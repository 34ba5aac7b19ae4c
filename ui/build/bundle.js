#!/usr/bin/env node
/*
 * Joins the page's script sources (ui/src/*.js, in file-name order) into the one shipped
 * script app.js. A plain ordered concatenation: every source shares one classic-script
 * scope, so a later file sees the declarations of the earlier ones, and the page still loads
 * exactly one file. The browser preview's backend (ui/preview/) is joined in only for the
 * preview and the page's browser tests; the program's script leaves it out.
 *
 * Usage: node build/bundle.js [--preview] OUTPUT-PATH (the build writes it into its build
 * folder, never into the source tree).
 */
"use strict";
const fs = require("node:fs");
const path = require("node:path");

const UI_DIR = path.resolve(__dirname, "..");
const SRC_DIR = path.join(UI_DIR, "src");
const PREVIEW_DIR = path.join(UI_DIR, "preview");

const byName = (a, b) => {
  const x = path.basename(a);
  const y = path.basename(b);
  return x < y ? -1 : x > y ? 1 : 0;
};

// The sources in the order they are joined: the names sort by their number prefix. Extra
// files (tests add probes this way) take their place among them by name.
function sourceFiles(dir = SRC_DIR, extra = []) {
  const own = fs
    .readdirSync(dir)
    .filter((name) => name.endsWith(".js"))
    .map((name) => path.join(dir, name));
  return [...own, ...extra].sort(byName);
}

// The bundle's text. Each source is marked by its file name so that an error's line can be
// traced back; the strict-mode directive at the top covers the whole script.
function bundle(dir = SRC_DIR, extra = []) {
  const parts = ['"use strict";\n// Built from ui/src by ui/build/bundle.js. Do not edit.\n'];
  for (const file of sourceFiles(dir, extra)) {
    let text = fs.readFileSync(file, "utf8");
    if (!text.endsWith("\n")) text += "\n";
    parts.push(`\n// ---- ${path.basename(file)} ----\n${text}`);
  }
  return parts.join("");
}

// The preview's script: the page's sources with the preview backend among them.
function previewBundle(extra = []) {
  return bundle(SRC_DIR, [...sourceFiles(PREVIEW_DIR), ...extra]);
}

// Writes the bundle through a temporary file and a rename, so that a reader never sees half
// a file and parallel builds do not interleave.
function writeBundle(out, { preview = false } = {}) {
  const text = preview ? previewBundle() : bundle();
  const tmp = `${out}.${process.pid}.tmp`;
  fs.mkdirSync(path.dirname(out), { recursive: true });
  fs.writeFileSync(tmp, text);
  fs.renameSync(tmp, out);
  return out;
}

module.exports = { bundle, previewBundle, writeBundle, sourceFiles, SRC_DIR, PREVIEW_DIR };

if (require.main === module) {
  const args = process.argv.slice(2);
  const preview = args[0] === "--preview";
  if (preview) args.shift();
  if (args.length !== 1 || args[0].startsWith("-")) {
    process.stderr.write("usage: node build/bundle.js [--preview] OUTPUT-PATH\n");
    process.exit(2);
  }
  try {
    const out = writeBundle(path.resolve(args[0]), { preview });
    process.stdout.write(`${path.relative(process.cwd(), out) || out}\n`);
  } catch (e) {
    process.stderr.write(`bundle: ${e.message}\n`);
    process.exit(1);
  }
}
