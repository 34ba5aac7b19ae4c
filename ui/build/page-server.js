"use strict";
/*
 * Hands out the page's files from ui/ the way the program serves them: only the shipped
 * files, with their types, and the program's content security policy on the document. The
 * script app.js is given from memory. Used by the browser preview (build/preview.js) and by
 * the page's browser tests.
 */
const fs = require("node:fs");
const path = require("node:path");

const UI_DIR = path.resolve(__dirname, "..");

// The program's policy; connect-src names the page's own origin, which the preview's
// catalogue fetches need outside the program (inside, the bridge is the only road).
const CSP = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self'",
  "img-src 'self' data:",
  "font-src 'self'",
  "connect-src 'self'",
  "object-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
  "frame-ancestors 'none'",
].join("; ");

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8", ".json": "application/json; charset=utf-8", ".md": "text/markdown; charset=utf-8" };

// The page files handed out; nothing else of ui/ (sources, tests, packages).
const servable = (p) => ["/index.html", "/styles.css", "/i18n.js", "/app.js"].includes(p) || /^\/locales\/[A-Za-z0-9-]+\.(json|md)$/.test(p);

// Answers a request for the page file `p` (a decoded path, "/" already made "/index.html").
function sendPageFile(res, p, appJs, headers = {}) {
  let body = null;
  if (servable(p)) {
    try {
      body = p === "/app.js" ? appJs : fs.readFileSync(path.join(UI_DIR, p));
    } catch (e) {
      body = null; // a catalogue that does not exist
    }
  }
  if (body === null) {
    res.writeHead(404, headers);
    res.end("not found");
    return;
  }
  const head = { ...headers, "Content-Type": TYPES[path.extname(p)] };
  if (p.endsWith(".html")) head["Content-Security-Policy"] = CSP;
  res.writeHead(200, head);
  res.end(body);
}

module.exports = { CSP, TYPES, servable, sendPageFile };
