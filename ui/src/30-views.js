// ---- Main views (interim) --------------------------------------------------------------
// Interim bodies of the main views, enough to show the frame, the hero and the data cards
// against the preview's samples. The full views, their forms and the page-wide input,
// change and click dispatch replace this file; the frame calls exactly these names:
//   renderLoading(), renderAgentDown(), renderHome(), renderEarnings(), renderDevice(),
//   renderSettings()  -> one HTML text each, never touching `main` themselves
//   attachViewHandlers() -> attaches the document-wide listeners, once, at load

function renderLoading() {
  return (
    `<div class="skeleton" aria-busy="true" aria-label="${tx("common.loading")}">` +
    `<div class="sk sk-hero"></div><div class="grid-2"><div class="sk sk-card"></div><div class="sk sk-card"></div></div></div>` +
    loadingRow(tx("loading.starting"))
  );
}

function renderAgentDown() {
  return (
    `<section class="state-page"><div class="state-tile">${icon("power")}</div>` +
    `<h1>${tx("agentDown.title")}</h1><p class="lede">${tx("agentDown.lede")}</p>` +
    `<pre class="err-box">${esc(rec(snap).error)}</pre>` +
    `<button type="button" class="btn btn-primary btn-lg" id="start-core">${icon("power")}<span>${tx("agentDown.start")}</span></button></section>`
  );
}

// The status band: orb, eyebrow, title, sub-line, chips and the hero's button.
function heroHtml(h, settings) {
  const sub = h.sub ? `<p class="hero-sub">${esc(h.sub)}</p>` : "";
  return (
    `<section class="hero tone-${h.tone}" aria-labelledby="hero-title">` +
    `<div class="orb orb-${h.key}" aria-hidden="true"><span class="ring"></span><span class="ring"></span>${icon(h.icon)}</div>` +
    `<div class="hero-body"><p class="eyebrow">${tx("home.status")}</p><h1 class="hero-title" id="hero-title">${esc(h.title)}</h1>${sub}` +
    `<div class="chips"><span class="chip">${icon("settings")}<span>${tx("home.mode", { mode: modeLabel(rec(settings).mode) })}</span></span>` +
    `<span class="chip">${icon("shieldCheck")}<span>${tx("home.onlyVerified")}</span></span></div></div>` +
    `<div class="hero-action">${heroActionHtml(h)}</div></section>`
  );
}

const card = (cls, head, body) => `<section class="card${cls ? ` ${cls}` : ""}">${head}${body}</section>`;

function renderHome() {
  const s = rec(snap);
  const st = rec(s.status);
  const set = rec(s.settings);
  let html = noticesHtml(st.notices) + clockHtml(st.clock_offset_s);
  html += heroHtml(heroState(snap, Date.now()), set);
  const today =
    `<p class="figure-xl">${esc(duration(s.worked_today_s))}</p>${muted(tx("home.today.worked"))}` +
    `<div class="tiles">${tile("tile", tx("home.today.jobsFinished"), esc(num(st.jobs_completed)), "")}` +
    `${tile("tile", tx("home.today.stoppedEarly"), esc(num(st.jobs_abandoned)), "")}</div>`;
  html +=
    `<div class="grid-2">` +
    card("", cardHead("today-h", "clock", tx("home.today.title"), tx("home.today.sub")), today) +
    card("", cardHead("hw-h", "chip", tx("home.hardware.title"), tx("home.hardware.sub")), hardwareHtml(s.hardware, st.backend)) +
    `</div>`;
  if (isRecord(estimateCache) && hasOwn(estimateCache, "ok")) {
    const e = rec(estimateCache.ok);
    html += card(
      "est-strip",
      cardHead("est-h", "sparkle", tx("home.estimate.title")),
      `<p class="figure-lg ltr">${tx("common.range", { low: usd(e.low_usd), high: usd(e.high_usd) })}</p>` +
        `<button type="button" class="btn btn-ghost" data-view="earnings">${tx("home.estimate.seeEarnings")}${icon("arrow", "flip-rtl")}</button>`,
    );
  }
  return html;
}

function renderEarnings() {
  const earn = !isRecord(earnCache)
    ? loadingRow()
    : hasOwn(earnCache, "err")
      ? note("", "info", tx("earnings.unavailable", { error: earnCache.err }))
      : earningsHtml(earnCache.ok);
  const wallets = !isRecord(walletCache) ? loadingRow() : hasOwn(walletCache, "err") ? muted(tx("payout.unavailable")) : walletHtml(walletCache.ok);
  return (
    pageHead(tx("earnings.title"), tx("earnings.lede")) +
    card("", cardHead("est-h", "sparkle", tx("estimate.title"), tx("estimate.sub")), estimateHtml(estimateCache)) +
    card("", cardHead("pay-h", "wallet", tx("earnings.statusTitle"), tx("earnings.statusSub")), earn) +
    card("", cardHead("wal-h", "key", tx("payout.title"), tx("payout.sub")), wallets + fine(tx("payout.fine")))
  );
}

function renderDevice() {
  const s = rec(snap);
  const st = rec(s.status);
  const loading = !isRecord(deviceCache);
  const d = !loading && hasOwn(deviceCache, "ok") && isRecord(deviceCache.ok) ? deviceCache.ok : null;
  const hw = hasOwn(s, "key_storage") ? hardwareHtml(s.hardware, st.backend, s.key_storage) : hardwareHtml(s.hardware, st.backend);
  const rel = loading ? loadingRow() : d ? reliabilityHtml(d.reliability) : muted(tx("device.relUnavailable"));
  return (
    pageHead(tx("device.title"), tx("device.lede")) +
    `<section class="card" aria-label="${tx("device.cardLabel")}">${deviceHeadHtml(d)}${hw}</section>` +
    card("", cardHead("perf-h", "gauge", tx("perf.title"), tx("perf.sub")), perfHtml(s.performance, d, loading)) +
    `<div class="grid-2">` +
    card("", cardHead("bench-h", "bolt", tx("bench.title")), benchHtml(st.benchmark, Date.now(), rec(s.settings).benchmark_now)) +
    card("", cardHead("rel-h", "shieldCheck", tx("reliability.title")), rel) +
    `</div>`
  );
}

function renderSettings() {
  const s = rec(snap);
  const themes = [
    ["system", "device", "settings.theme.system"],
    ["light", "sun", "settings.theme.light"],
    ["dark", "moon", "settings.theme.dark"],
  ]
    .map(
      ([mode, ic, label]) =>
        `<button type="button" class="seg-btn" data-theme-set="${mode}" aria-pressed="${currentTheme() === mode}">${icon(ic)}<span>${tx(label)}</span></button>`,
    )
    .join("");
  return (
    pageHead(tx("settings.title"), tx("settings.lede")) +
    controlsHtml(s.settings) +
    card("", cardHead("lang-h", "globe", tx("settings.language.title"), tx("settings.language.sub")), languageHtml(savedLocale(), systemLocale(), I18N.LOCALES)) +
    card(
      "",
      cardHead("theme-h", "sun", tx("settings.theme.title"), tx("settings.theme.sub")),
      `<div class="segmented" role="group" aria-label="${tx("settings.theme.group")}">${themes}</div>`,
    )
  );
}

// Interim dispatch: enough to move around the preview.
function attachViewHandlers() {
  const report = (e) => {
    const text = errText(e);
    announce(text);
    toast(text, "danger");
  };
  document.addEventListener("click", (ev) => {
    const b = ev.target instanceof Element ? ev.target.closest("button") : null;
    if (!b || tabsEl.contains(b)) return;
    const run = async () => {
      if (b.hasAttribute("data-go")) return finishInterimSetup();
      if (b.getAttribute("data-view")) return setView(b.getAttribute("data-view"));
      if (b.getAttribute("data-theme-set")) return setTheme(b.getAttribute("data-theme-set"));
      if (b.getAttribute("data-link")) return invoke("open_link", { kind: b.getAttribute("data-link") });
      if (b.id === "start-core") {
        await invoke("ensure_core", {});
        return refresh();
      }
      return undefined;
    };
    run().catch(report);
  });
  document.addEventListener("change", (ev) => {
    if (ev.target instanceof Element && ev.target.id === "locale-select") chooseLocale(ev.target.value).catch(report);
  });
}
