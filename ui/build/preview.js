#!/usr/bin/env node
/*
 * The page in a plain browser, against its preview backend: serves the page's files and the
 * preview's script (joined in memory, nothing written) on 127.0.0.1.
 *
 * Usage: node build/preview.js [PORT]   (default 8000; then open http://127.0.0.1:PORT/)
 */
"use strict";
const http = require("node:http");
const { previewBundle } = require("./bundle.js");
const { sendPageFile } = require("./page-server.js");

const arg = process.argv[2] === undefined ? "8000" : process.argv[2];
const port = /^\d{1,5}$/.test(arg) ? Number(arg) : NaN;
if (process.argv.length > 3 || !(port >= 0 && port <= 65535)) {
  process.stderr.write("usage: node build/preview.js [PORT]\n");
  process.exit(2);
}

const server = http.createServer((req, res) => {
  let p;
  try {
    p = decodeURIComponent(new URL(req.url, "http://127.0.0.1").pathname);
  } catch (e) {
    p = ""; // a path that does not decode is no page file
  }
  if (p === "/") p = "/index.html";
  // Joined again on each load of the script, so an edit of ui/src shows on reload.
  const appJs = p === "/app.js" ? previewBundle() : null;
  sendPageFile(res, p, appJs, { "Cache-Control": "no-store", "X-Content-Type-Options": "nosniff" });
});
server.on("error", (e) => {
  process.stderr.write(`preview: ${e.message}\n`);
  process.exit(1);
});
server.listen(port, "127.0.0.1", () => {
  process.stdout.write(`The page's preview: http://127.0.0.1:${server.address().port}/\n`);
});
