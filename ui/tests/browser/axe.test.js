"use strict";
// The WCAG 2.0 to 2.2 A and AA rules of axe-core on every screen: the loading screen, every
// setup step and every view, light and dark, English and Arabic, wide and 420 px wide.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const { sharedBrowser, showScreen } = require("./support/harness.js");
const { AXE } = require("./support/checks.js");
const { axeWalk } = require("./support/walks.js");

const env = sharedBrowser(test);

for (const lang of ["en", "ar"]) {
  test(`no WCAG A or AA violation on any screen in ${lang}, light and dark, wide and 420 px`, async () => {
    const p = await env.open({ fragment: `step=welcome&lang=${lang}`, clock: true });
    try {
      const { page } = p;
      // Through the driver, not a script element: the page's policy refuses inline scripts.
      await page.evaluate(AXE);
      // axe needs running timers; the poll is stopped instead, so that nothing redraws a
      // screen while it is audited.
      await page.evaluate(() => clearInterval(pollTimer));
      await page.clock.resume();
      assert.deepEqual(await axeWalk(page), []);
      assert.deepEqual(await p.faults(), []);
    } finally {
      await p.close();
    }
  });
}

const EN = JSON.parse(fs.readFileSync(require.resolve("../../locales/en.json"), "utf8"));
const en = (key) => key.split(".").reduce((o, k) => o[k], EN);

// Chromium's own accessible role, name and description of the element `selector`.
async function axNode(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { root } = await cdp.send("DOM.getDocument", { depth: 0 });
    const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector });
    assert.ok(nodeId, `${selector} is on the page`);
    const { nodes } = await cdp.send("Accessibility.getPartialAXTree", { nodeId, fetchRelatives: false });
    const n = nodes[0];
    const value = (v) => (v && v.value !== undefined ? String(v.value) : "");
    return { role: value(n.role), name: value(n.name), description: value(n.description) };
  } finally {
    await cdp.detach();
  }
}

test("names: the loading skeleton's; a switch or a mode choice is named by its title and described by its hint", async () => {
  const p = await env.open({ fragment: "step=welcome", clock: true });
  try {
    const { page } = p;
    await showScreen(page, "loading");
    assert.deepEqual(await axNode(page, ".skeleton"), { role: "progressbar", name: en("common.loading"), description: "" });

    const cases = [
      ["view=device", "#batt", "switch", "device.limits.battery", { level: 0.3 }],
      ["view=device", "#fs", "switch", "device.limits.fullscreen"],
      ["view=settings", "#autostart", "switch", "autostart"],
      ["view=settings", 'input[name="mode"][value="idle_only"]', "radio", "controls.idleOnly"],
      ["view=settings", 'input[name="mode"][value="scheduled"]', "radio", "controls.scheduled"],
      ["view=settings", 'input[name="mode"][value="always_on"]', "radio", "controls.alwaysOn"],
      ["step=device", "#autostart", "switch", "autostart"],
    ];
    for (const [fragment, selector, role, base, values] of cases) {
      await showScreen(page, fragment);
      const hint = values ? await page.evaluate(([k, v]) => I18N.t(k, v), [`${base}.hint`, values]) : en(`${base}.hint`);
      assert.deepEqual(await axNode(page, selector), { role, name: en(`${base}.title`), description: hint }, `${fragment} ${selector}`);
    }
    // Clicking the hint still toggles the switch: the whole row stays its label.
    await showScreen(page, "view=device");
    const before = await page.isChecked("#batt");
    await page.click(".switch-row:has(#batt) .muted");
    assert.equal(await page.isChecked("#batt"), !before);
    assert.deepEqual(await p.faults(), []);
  } finally {
    await p.close();
  }
});
