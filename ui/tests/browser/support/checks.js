"use strict";
// Checks that run inside the page, the same in both engines (Chromium through playwright-core,
// WebKitGTK through the tests' own runner): each is a self-contained function handed to
// `page.evaluate`, so it may use nothing from this file.
const fs = require("node:fs");
const { lightestIn, luminance } = require("./png.js");

const LANGS = Object.freeze(["en", "tr", "es", "pt-BR", "fr", "de", "zh-CN", "ja", "ko", "hi", "id", "ar"]);

const AXE = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
const TAGS = Object.freeze(["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa"]);

// Runs in the page: the violations of the rules with the given tags, one line per node.
async function audit(tags) {
  const result = await window.axe.run(document, { runOnly: { type: "tag", values: tags }, resultTypes: ["violations"] });
  return result.violations.flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(" ")}: ${n.failureSummary.replace(/\s+/g, " ")}`));
}

// Runs in the page: what sticks out. The document must not scroll sideways; every element
// in main stays inside its card (or main), every element of the top bar inside the bar,
// no block's own content runs past its box, and the brand, the development badge and the
// theme toggle do not overlap.
function overflows() {
  const out = [];
  const de = document.documentElement;
  if (de.scrollWidth > de.clientWidth) out.push(`document ${de.scrollWidth} > ${de.clientWidth}`);
  const CARDS = ".card, .setup-card, .hero, .panel, .state-page, .note, .main, .sidebar";
  const name = (el) => {
    const text = (el.textContent || "").trim().slice(0, 40);
    return `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ""}${el.classList.length ? `.${[...el.classList].join(".")}` : ""} "${text}"`;
  };
  const scope = [...document.querySelectorAll("#main *, .sidebar *")];
  for (const el of scope) {
    if (el.closest(".sr-only") || el.closest("[hidden]")) continue;
    const r = el.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) continue;
    const box = el.parentElement.closest(CARDS);
    if (box) {
      const b = box.getBoundingClientRect();
      if (r.left < b.left - 0.5 || r.right > b.right + 0.5) out.push(`${name(el)} [${Math.round(r.left)}, ${Math.round(r.right)}] outside ${name(box)} [${Math.round(b.left)}, ${Math.round(b.right)}]`);
    }
    const cs = getComputedStyle(el);
    if (cs.display !== "inline" && cs.overflowX === "visible" && !["INPUT", "SELECT", "TEXTAREA"].includes(el.tagName) && el.clientWidth > 0 && el.scrollWidth > el.clientWidth + 1) {
      out.push(`${name(el)}: content ${el.scrollWidth} wider than ${el.clientWidth}`);
    }
  }
  const parts = [".wordmark", "#dev-badge", "#theme-toggle"].map((s) => document.querySelector(s)).filter((el) => el && el.getClientRects().length > 0);
  for (let i = 0; i < parts.length; i++) {
    for (let j = i + 1; j < parts.length; j++) {
      const a = parts[i].getBoundingClientRect();
      const b = parts[j].getBoundingClientRect();
      if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) out.push(`${name(parts[i])} overlaps ${name(parts[j])}`);
    }
  }
  return out;
}

// Runs in the page: each match of `source` in the text of main that is not shown whole,
// left to right on one line (its characters one after the other in the order written).
function brokenRuns(source) {
  const re = new RegExp(source, "gu");
  const chars = [];
  const walker = document.createTreeWalker(document.getElementById("main"), NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    for (let i = 0; i < node.data.length; i++) chars.push({ node, i, c: node.data[i] });
  }
  const text = chars.map((x) => x.c).join("");
  const out = [];
  for (const m of text.matchAll(re)) {
    const boxes = [];
    for (let k = m.index; k < m.index + m[0].length; k++) {
      const { node, i, c } = chars[k];
      if (/[\s\u2066-\u2069]/u.test(c)) continue;
      const r = document.createRange();
      r.setStart(node, i);
      r.setEnd(node, i + 1);
      const b = r.getBoundingClientRect();
      if (b.width > 0) boxes.push(b);
    }
    // By the characters' left edges: WebKit rounds the boxes to whole pixels (neighbours
    // overlap by one) and at times gives a run's first character the whole run's box.
    const whole = boxes.every((b, j) => j === 0 || (Math.abs(b.top - boxes[j - 1].top) < 2 && b.left >= boxes[j - 1].left + 1));
    if (!whole) out.push(m[0]);
  }
  return out;
}

// ---- Keyboard focus: the controls each check goes through ----------------------------------

// Controls that carry their action in a data attribute, and disclosure summaries.
const WITHOUT_ID = Object.freeze([
  ["view=home", '.est-strip button[data-view="earnings"]'],
  ["view=earnings", 'button[data-link="wallet"]'],
  ["view=earnings", "#earn-breakdown > summary"],
  ["view=device", 'button[data-control="pause"]'],
  ["view=device", 'button[data-control="resume"]'],
  ["view=device", 'button[data-link="devices"]'],
  ["view=device", "#tech-details > summary"],
  ["view=settings", 'button[data-theme-set="light"]'],
  ["view=settings", 'button[data-link="dashboard"]'],
  ["view=settings", "#repair-details > summary"],
  ["view=settings", 'button[data-remove="0"]'],
  ["step=consent", 'button[data-go="signin"]'],
  ["step=device", 'button[data-go=""]'],
]);

// Buttons whose action redraws their own view, pressed with the keyboard.
const REDRAWING = Object.freeze([
  ["view=settings", 'button[data-theme-set="dark"]'],
  ["view=settings", 'button[data-theme-set="light"]'],
  ["view=settings", 'button[data-theme-set="system"]'],
  ["view=settings", "#check-update"],
  ["view=settings", "#add-window"],
  ["view=device", 'button[data-control="pause"]'],
  ["view=device", 'button[data-control="resume"]'],
  ["view=device", "#bench-now"],
]);

// Under the top bar of narrow windows: a control reached with the keyboard is scrolled
// clear of the bar, whatever the scroll position was.
const UNDER_BAR = Object.freeze([
  ["view=settings", "#recover-start"],
  ["view=settings", "#locale-select"],
  ["view=settings", 'input[name="mode"]:checked'],
  ["view=device", "#power"],
  ["view=device", 'button[data-control="pause"]'],
]);

// Runs in the page: whether the focused element shows the keyboard focus ring (the outline
// the style sheet gives :focus-visible).
function focusRing() {
  const el = document.activeElement;
  if (!el || el === document.body) return false;
  const cs = getComputedStyle(el);
  return el.matches(":focus-visible") && cs.outlineStyle !== "none" && parseFloat(cs.outlineWidth) >= 2;
}

// Runs in the page: the focused element, whether it shows its ring, and the lowest contrast
// of the ring's colour against what lies behind the ring: the first ancestor with an opaque
// background (each opaque stop of a gradient counts, and each of its translucent glows laid
// over them), with the translucent backgrounds of the ancestors between laid over it. A
// colour is read from the computed style: rgb(), rgba() or color(srgb ...).
function ringSeen() {
  const el = document.activeElement;
  const name = !el || el === document.body ? null : el.id || el.getAttribute("data-view") || el.getAttribute("data-control") || el.getAttribute("data-link") || `${el.tagName}${el.getAttribute("name") ? `[${el.getAttribute("name")}]` : ""}`;
  if (!name) return { on: null, ring: false };
  const colours = (text) => {
    const out = [];
    for (const m of String(text).matchAll(/rgba?\(([^)]*)\)|color\(srgb ([^)]*)\)/g)) {
      const p = (m[1] || m[2]).split(/[\s,/]+/).filter(Boolean).map(Number);
      const k = m[1] !== undefined ? 1 : 255;
      out.push([p[0] * k, p[1] * k, p[2] * k, p.length > 3 ? p[3] : 1]);
    }
    return out;
  };
  const over = (top, base) => [0, 1, 2].map((i) => top[i] * top[3] + base[i] * (1 - top[3])).concat(1);
  const lum = (c) => {
    const [r, g, b] = c.slice(0, 3).map((v) => {
      const x = v / 255;
      return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => {
    const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  // A control drawn by the element after it (a day toggle's pill) shows the ring there.
  const drawn = getComputedStyle(el).opacity === "0" && el.nextElementSibling ? el.nextElementSibling : el;
  const cs = getComputedStyle(drawn);
  const ring = el.matches(":focus-visible") && cs.outlineStyle !== "none" && parseFloat(cs.outlineWidth) >= 2;
  const pending = [];
  let behind = [[255, 255, 255, 1]];
  for (let a = drawn.parentElement; a; a = a.parentElement) {
    const st = getComputedStyle(a);
    const layers = [...colours(st.backgroundImage), ...colours(st.backgroundColor)].filter((c) => c[3] > 0);
    const opaque = layers.filter((c) => c[3] >= 1);
    if (opaque.length === 0) {
      pending.unshift(...layers);
      continue;
    }
    behind = [...opaque, ...layers.filter((c) => c[3] < 1).flatMap((glow) => opaque.map((base) => over(glow, base)))];
    break;
  }
  behind = behind.map((base) => pending.reduce((acc, layer) => over(layer, acc), base));
  const outline = colours(cs.outlineColor)[0] || [0, 0, 0, 0];
  const seen = behind.map((b) => over(outline, b));
  let contrast = Infinity;
  seen.forEach((c, i) => { contrast = Math.min(contrast, ratio(c, behind[i])); });
  return { on: name, ring, contrast: Math.round(contrast * 100) / 100, colour: cs.outlineColor };
}

// Runs in the page: waits until the window has stopped scrolling (two frames in a row at
// one position).
async function scrollStill() {
  let last = NaN;
  for (let still = 0, i = 0; still < 2 && i < 600; i++) {
    await new Promise((r) => requestAnimationFrame(() => r()));
    still = window.scrollY === last ? still + 1 : 0;
    last = window.scrollY;
  }
}

// Runs in the page: what holds the focus (an id, a data-control value or a tag name),
// whether it shows its ring, and whether it lies wholly inside the window with that ring,
// clear of the top bar of narrow windows.
function focusSeen() {
  const el = document.activeElement;
  const main = document.getElementById("main");
  const name = !el ? null : el.id || el.getAttribute("data-control") || el.getAttribute("data-link") || el.tagName;
  if (!el || el === document.body || el === main) return { on: name, ring: false, inView: false };
  const cs = getComputedStyle(el);
  const ring = el.matches(":focus-visible") && cs.outlineStyle !== "none" && parseFloat(cs.outlineWidth) >= 2;
  const m = parseFloat(cs.outlineWidth) + Math.max(0, parseFloat(cs.outlineOffset) || 0);
  const r = el.getBoundingClientRect();
  const bar = matchMedia("(max-width: 760px)").matches ? document.querySelector(".sidebar").getBoundingClientRect().bottom : 0;
  const inView = r.top - m >= bar - 0.5 && r.bottom + m <= window.innerHeight + 0.5;
  return { on: name, ring, inView, box: `${Math.round(r.top)}..${Math.round(r.bottom)} of ${window.innerHeight}` };
}

// Runs in the page: the controls of the window that the shown toast covers (by their
// text or id), once the toast has come to rest.
async function underToast() {
  const t = document.getElementById("toast");
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  for (let i = 0; i < 600 && getComputedStyle(t).opacity !== "1"; i++) await frame();
  const r = t.getBoundingClientRect();
  const out = [];
  for (const el of document.querySelectorAll("button, input, select, textarea, summary, a[href]")) {
    if (el.getClientRects().length === 0) continue;
    const c = el.getBoundingClientRect();
    const seen = c.bottom > 0 && c.top < window.innerHeight;
    if (seen && c.left < r.right && c.right > r.left && c.top < r.bottom && c.bottom > r.top) out.push(el.id || el.textContent.trim().slice(0, 30));
  }
  return out;
}

// Runs in the page: scrolls the window so that half of the element `selector` is under
// the top bar.
function scrollToUnderBar(selector) {
  const bar = document.querySelector(".sidebar").getBoundingClientRect();
  const r = document.querySelector(selector).getBoundingClientRect();
  window.scrollBy(0, r.top - (bar.bottom - r.height / 2));
}

// Runs in the page: the element `selector` is scrolled half under the top bar, and the bar
// will grow (as when its labels wrap anew) with the next key press, in the same task as the
// focus move, before any frame.
function growBarWithNextKey(selector) {
  const sidebar = document.querySelector(".sidebar");
  const bar = sidebar.getBoundingClientRect();
  const r = document.querySelector(selector).getBoundingClientRect();
  window.scrollBy(0, r.top - (bar.bottom - r.height / 2));
  document.addEventListener("keydown", () => { sidebar.classList.add("test-taller"); }, { capture: true, once: true });
  const sheet = new CSSStyleSheet();
  sheet.replaceSync(".sidebar.test-taller { padding-bottom: 40px; }");
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
}

// Runs in the page, after a key moved the focus to `selector`: waits until the window has
// stopped scrolling (two frames in a row at one position), then says what is wrong, or
// null: the element must have the focus and its top (with the focus ring's 4 px) must be
// clear of the bar.
async function underBar(selector) {
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  let last = NaN;
  let still = 0;
  for (let i = 0; i < 600 && still < 2; i++) {
    await frame();
    still = window.scrollY === last ? still + 1 : 0;
    last = window.scrollY;
  }
  const el = document.querySelector(selector);
  if (document.activeElement !== el) return "not focused";
  const top = el.getBoundingClientRect().top;
  const bar = document.querySelector(".sidebar").getBoundingClientRect().bottom;
  return top < bar + 4 ? `top ${Math.round(top)} under the bar ending at ${Math.round(bar)}` : null;
}

// Runs in the page: the words of main (letters only, 8 or more) that the lines break
// inside, with the language and the hyphenation of their element: where it hyphenates,
// the break is at a hyphenation point of that language, with its hyphen drawn.
function brokenWords() {
  const out = [];
  const walker = document.createTreeWalker(document.getElementById("main"), NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (!el || el.getClientRects().length === 0) continue;
    for (const m of node.data.matchAll(/\p{L}{8,}/gu)) {
      let top = null;
      for (let i = 0; i < m[0].length; i++) {
        range.setStart(node, m.index + i);
        range.setEnd(node, m.index + i + 1);
        const r = range.getBoundingClientRect();
        if (r.width === 0 && r.height === 0) continue;
        if (top !== null && Math.abs(r.top - top) > 2 && i >= 2 && m[0].length - i >= 2) {
          const cs = getComputedStyle(el);
          const lang = (el.closest("[lang]") || document.documentElement).getAttribute("lang");
          out.push({ word: m[0], before: m[0].slice(0, i), lang, hyphens: cs.hyphens || cs.webkitHyphens });
          break;
        }
        top = r.top;
      }
    }
  }
  return out;
}

// ---- Numbers and ranges in a right-to-left page -------------------------------------------

// Runs in the page: every amount range in main (the estimate's headline, its base tile, the
// Home strip) with whether its low amount stands at the start edge of the line, where the
// reading begins (the right edge in a right-to-left page).
function amountRanges() {
  const rtl = getComputedStyle(document.getElementById("main")).direction === "rtl";
  const out = [];
  for (const el of document.querySelectorAll("#main .est-range, #main .tile-value, #main .figure-lg")) {
    const dollars = [];
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (let i = node.data.indexOf("$"); i >= 0; i = node.data.indexOf("$", i + 1)) {
        const r = document.createRange();
        r.setStart(node, i);
        r.setEnd(node, i + 1);
        dollars.push(r.getBoundingClientRect().left);
      }
    }
    if (dollars.length !== 2) continue;
    const [low, high] = dollars;
    out.push({ range: el.textContent.replace(/[\u2066-\u2069]/g, ""), lowAtStart: rtl ? low > high : low < high });
  }
  return out;
}

// Runs in the page: the decimal digits of the window's text that are not Latin (0 to 9).
function foreignDigits() {
  const text = `${document.querySelector(".sidebar").innerText}\n${document.getElementById("main").innerText}`;
  return [...new Set(text.match(/(?![0-9])\p{Nd}/gu) || [])];
}

// ---- Setup steps in a small window ----------------------------------------------------------

// Runs in the page: whether the open step shows from its top (the page not scrolled, the
// stepper inside the window).
function setupAtTop() {
  const stepper = document.querySelector("#main .stepper");
  const r = stepper ? stepper.getBoundingClientRect() : null;
  return { scrollY: Math.round(window.scrollY), stepperInView: Boolean(r && r.top >= 0 && r.bottom <= window.innerHeight) };
}

// Runs in the page: the primary buttons of the setup steps' button rows that do not span the row.
function stretchedPrimaries() {
  const out = [];
  for (const b of document.querySelectorAll("#main .setup-card .btn-row .btn-primary")) {
    if (b.getClientRects().length === 0) continue;
    const row = b.parentElement.getBoundingClientRect();
    const r = b.getBoundingClientRect();
    if (r.width < row.width - 1) out.push(`"${b.textContent.trim()}" ${Math.round(r.width)} of ${Math.round(row.width)} px`);
  }
  return out;
}

// ---- What only the screen shows ------------------------------------------------------------

// Runs in the page: the boxes of the Settings form's mode radio buttons and of its number
// field, in page pixels.
function settingsControls() {
  const box = (el) => {
    const r = el.getBoundingClientRect();
    return { left: r.left + window.scrollX, top: r.top + window.scrollY, width: r.width, height: r.height };
  };
  const cap = document.getElementById("cap");
  return {
    radios: [...document.querySelectorAll('input[name="mode"]')].map((el) => ({ checked: el.checked, value: el.value, ...box(el) })),
    cap: box(cap),
    rtl: getComputedStyle(cap).direction === "rtl",
  };
}

// In Node, on a dark-theme screenshot (a pixel reader of png.js) and those boxes: an
// unchecked radio button must be dark inside, the checked one's dot the accent blue, and
// the number field's end (where a stepper would be drawn) as dark as the field.
function darkControlFaults(shot, at) {
  const out = [];
  if (at.radios.length !== 3) out.push(`${at.radios.length} mode choices`);
  for (const r of at.radios) {
    const mid = shot.pixel(Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2));
    const lum = luminance(mid);
    if (r.checked && !(mid[2] > mid[0] + 60 && lum > 0.05)) out.push(`${r.value} (checked): middle ${mid} is not the accent blue`);
    if (!r.checked && lum > 0.1) out.push(`${r.value} (unchecked): middle ${mid} is light`);
  }
  const c = at.cap;
  const end = { left: at.rtl ? c.left + 4 : c.left + c.width - 28, top: c.top + 4, width: 24, height: c.height - 8 };
  const lightest = lightestIn(shot, end);
  if (lightest > 0.2) out.push(`the number field has a light part (luminance ${lightest.toFixed(2)}) at its end`);
  return out;
}

module.exports = { ringSeen, scrollStill, underToast, brokenWords, focusSeen, settingsControls, darkControlFaults,  focusRing, scrollToUnderBar, growBarWithNextKey, underBar, setupAtTop, stretchedPrimaries,  LANGS, AXE, TAGS, audit, overflows, brokenRuns, amountRanges, foreignDigits, WITHOUT_ID, REDRAWING, UNDER_BAR };
