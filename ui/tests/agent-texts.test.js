"use strict";
// The agent's texts in the page's language: every fixed text that the agent's sources
// write for the page to show is found, by its exact wording, in the page's table, and reads
// in each language from that language's catalogue; texts with a code or a detail keep it;
// other texts pass as they came. The agent's sources are read here, so that a text the agent
// changes or adds, and the page does not know, fails this test.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { loadPage, EN, UI } = require("./support/page-vm.js");

const page = loadPage({ files: ["10-helpers.js", "15-agent-texts.js"] });
const AGENT_SRC = path.join(UI, "..", "agent", "src");

// Runs of adjacent string literals in the agent's sources that read as a sentence, with
// whether a value is joined to them ("... (" + code + ").").
function agentLiterals() {
  const out = [];
  for (const file of fs.readdirSync(AGENT_SRC).filter((f) => /\.(cpp|hpp)$/.test(f))) {
    const src = fs.readFileSync(path.join(AGENT_SRC, file), "utf8").replace(/^\s*\/\/.*$/gm, "");
    for (const m of src.matchAll(/(\+\s*)?((?:"(?:[^"\\\n]|\\.)*"\s*)+)(\s*\+)?/g)) {
      const text = [...m[2].matchAll(/"((?:[^"\\\n]|\\.)*)"/g)].map((x) => JSON.parse(`"${x[1]}"`)).join("");
      if (/^[A-Z][a-z]/.test(text) && text.includes(" ")) out.push({ file, text, joined: Boolean(m[1] || m[3]) });
    }
  }
  return out;
}

// What the page never shows as the agent's message: the consent text itself (binding, in
// English), the default device name, the identity repair's answer (the page says its own
// toast), and what the agent says only to a caller that breaks the protocol, which the
// host's allow-list and the page's own requests never do.
const NOT_SHOWN = [
  /^Brenvo Compute hardware identifiers\n/,
  /^This computer$/,
  /^The device identity was checked and is in order\.$/,
  /^Unknown method/,
  /^Unknown device action "$/,
  /^The request /,
  /^No request line arrived/,
];

test("every sentence of the agent that the page can show is in the table, and every text of the table is the agent's", () => {
  const literals = agentLiterals();
  assert.ok(literals.length > 30, `only ${literals.length} texts found in ${AGENT_SRC}`);
  const table = page.AGENT_TEXTS;
  const faults = [];
  for (const { file, text, joined } of literals) {
    if (NOT_SHOWN.some((re) => re.test(text))) continue;
    if (joined) {
      const sample = page.AGENT_PATTERNS.some(([re]) => re.test(`${text}sample).`) || re.test(`${text}sample`));
      if (!sample) faults.push(`${file}: "${text}…" matches no pattern`);
    } else if (!table.has(text)) faults.push(`${file}: "${text}" is not in the table`);
  }
  const written = new Set(literals.filter((l) => !l.joined).map((l) => l.text));
  for (const text of table.keys()) if (!written.has(text)) faults.push(`"${text}": the agent no longer writes it`);
  assert.deepEqual(faults, []);
});

test("each agent text reads from the page's catalogue in every language; codes and details are kept; others pass unchanged", () => {
  const faults = [];
  try {
    for (const { code } of page.I18N.LOCALES) {
      const catalogue = JSON.parse(fs.readFileSync(path.join(UI, "locales", `${code}.json`), "utf8"));
      page.I18N.use(code, catalogue, EN);
      for (const [text, key] of page.AGENT_TEXTS) {
        const shown = page.agentText(text);
        if (shown !== page.I18N.t(key)) faults.push(`${code}: "${text}" shows "${shown}"`);
        if (code !== "en" && shown === text) faults.push(`${code}: "${text}" stays English`);
      }
      const refused = page.agentText("Registration was refused by the network (tpm_quote_bad).");
      if (!refused.includes("tpm_quote_bad") || (code !== "en" && refused.startsWith("Registration"))) faults.push(`${code}: refused with a code: "${refused}"`);
      const invalid = page.agentText("Invalid settings: idle_minutes must be a whole number of minutes from 1 to 120");
      if (!invalid.includes("idle_minutes must be a whole number") || invalid.startsWith("Invalid settings")) faults.push(`${code}: invalid settings: "${invalid}"`);
    }
  } finally {
    page.I18N.use("en", EN, EN);
  }
  assert.deepEqual(faults, []);
  // The English texts of the table's own keys read as the agent wrote them, bar the check's
  // own detail; the sign-in errors take the page's existing texts for their codes.
  for (const [text, key] of page.AGENT_TEXTS) if (key.startsWith("agentText.") && !/text_sha256/.test(text)) assert.equal(page.agentText(text), text);
  for (const other of ["connection refused (os error 10061)", "The Brenvo Compute agent is not running", "", "Enter the recovery code "]) {
    assert.equal(page.agentText(other), other);
  }
  assert.equal(page.agentText(null), "");
  assert.equal(page.agentText(undefined), "");
  assert.equal(page.agentText(42), "42");
});
