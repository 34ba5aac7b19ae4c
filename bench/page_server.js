#!/usr/bin/env node
"use strict";
// The page as the page benchmarks serve it: the page tests' static server (the program's
// content security policy, the page's data from the preview backend), and beside the page
// `bare.html`, the same document with its script tags taken out.
//
// Required, it gives startPageServer(); run, it serves until its standard input closes and
// writes the server's base address as its first line (for bench/page_start_webkit.py and
// bench/window_cost.py). `--styles FILE` serves that file as the page's style sheet (another
// version of it, to compare with).
const path = require("node:path");
const fs = require("node:fs");
const { startServer, UI } = require(path.join(__dirname, "..", "ui", "tests", "browser", "support", "harness.js"));

async function startPageServer(styles) {
  const server = await startServer();
  const html = fs.readFileSync(path.join(UI, "index.html"), "utf8");
  server.override("/bare.html", 200, html.replace(/<script\b[^>]*><\/script>\n?/g, ""));
  if (styles) server.override("/styles.css", 200, fs.readFileSync(styles, "utf8"));
  return server;
}

module.exports = { startPageServer };

if (require.main === module) {
  const at = process.argv.indexOf("--styles");
  startPageServer(at > 0 ? process.argv[at + 1] : null).then((server) => {
    process.stdout.write(`${server.base}\n`);
    process.stdin.on("end", () => server.close().then(() => process.exit(0)));
    process.stdin.resume();
  });
}
