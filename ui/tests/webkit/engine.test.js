"use strict";
// The WebKitGTK runner's start: when the runner cannot come up, the start fails with its
// reason and leaves nothing behind, neither the display it started nor its home folder.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { startEngine } = require("./support/webkit.js");

// The processes whose parent is this one (Xvfb and the runner are started detached, in groups
// of their own, but stay children of this process).
function children() {
  const mine = String(process.pid);
  return fs.readdirSync("/proc").filter((p) => /^\d+$/.test(p)).filter((p) => {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, "utf8");
      return stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1] === mine;
    } catch (e) {
      return false; // ended meanwhile
    }
  });
}

test("a runner that cannot start leaves no display and no home folder behind", async (t) => {
  // The runner's home folder is made in the temporary folder: a private one here.
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "brenvo-webkit-start-"));
  const saved = process.env.TMPDIR;
  process.env.TMPDIR = tmp;
  t.after(() => {
    if (saved === undefined) delete process.env.TMPDIR;
    else process.env.TMPDIR = saved;
    fs.rmSync(tmp, { recursive: true, force: true });
  });
  await assert.rejects(startEngine({ python: "/nonexistent/python3" }), /the WebKit runner ended/);
  assert.deepEqual(children(), [], "a process started for the runner is still running");
  assert.deepEqual(fs.readdirSync(tmp), [], "the runner's home folder is left");
});
