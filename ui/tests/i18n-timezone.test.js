"use strict";
// A bare calendar day from the agent ("2026-11-17") shows as that day in every time zone,
// while a moment in time still shows in the computer's own zone.
const test = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const path = require("node:path");

const SCRIPT = path.join(__dirname, "fixtures", "i18n", "dates-in-zone.js");

function datesIn(zone) {
  const out = execFileSync(process.execPath, [SCRIPT], { env: { ...process.env, TZ: zone }, encoding: "utf8" });
  return JSON.parse(out);
}

const ZONES = [
  // west of UTC, where a plain parse of a bare date gives the day before
  ["America/Los_Angeles", "Nov 17, 2026"],
  // east of UTC, where a moment late in the UTC day is already the next day
  ["Asia/Tokyo", "Nov 18, 2026"],
];

for (const [zone, momentDay] of ZONES) {
  test(`dates under TZ=${zone}`, () => {
    const got = datesIn(zone);
    assert.equal(got.zone, zone);
    assert.equal(got.bareDay, "Nov 17, 2026");
    assert.equal(got.bareDayGerman, "17. Nov. 2026");
    assert.equal(got.bareDayInMessage, "As of Jan 1, 2026.");
    assert.equal(got.bareDayLongForm, "Tuesday, November 17");
    assert.equal(got.moment, momentDay);
    assert.equal(got.momentMs, momentDay);
  });
}
