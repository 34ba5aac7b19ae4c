// ---- Start -----------------------------------------------------------------------------
// Runs once, after every source file has been read: the load-time steps, then the start
// sequence, then the poll.

// The order of the page's start; the awaited steps finish before the next one begins.
async function start() {
  const tag = (preview && preview.locale()) || savedLocale() || systemLocale();
  const localeApplied = applyLocale(tag);
  // The first number format of a run costs tens of milliseconds. Built after the first
  // frame, while the catalogues and the status are on their way, it is ready when the first
  // view draws its numbers.
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(() => I18N.prepare(tag), 0));
  await localeApplied;
  booted = true;
  setView(view);
  if (host) {
    try {
      await ensureCore();
    } catch (e) {
      // kept for the agent-down screen; the status call that follows shows the rest
    }
  }
  await refresh();
  if (onboardStep === "consent" || onboardStep === "device") loadConsent();
  loadFor(view);
  try {
    const info = await invoke("build_info", {});
    buildInfo = info;
    if (rec(info).dev_build === false && agentIsRelease(snap)) devBuild = false;
  } catch (e) {
    // without build information the page keeps counting this as a development build
  }
  // The marker is drawn hidden and shown only now, so that a release build never shows it.
  buildKnown = true;
  const badgeEl = $("dev-badge");
  if (badgeEl && devBuild) badgeEl.hidden = false;
  else if (badgeEl) badgeEl.remove();
  if (host) await tellUpdateReport();
  render({ force: true });
  startPoll();
}

// An update whose installer failed after this program had ended: the program that the
// installer started again says so, once, with what the installer reported (in the page's
// language, which set_locale has given the host by now). The Settings card keeps the text.
async function tellUpdateReport() {
  let report = null;
  try {
    report = await invoke("update_report", {});
  } catch (e) {
    return;
  }
  if (typeof report !== "string" || report === "") return;
  updateState = { err: report };
  announce(report);
  toast(report, "danger");
}

function tick() {
  if (enMessages === null && !localeRetry) {
    localeRetry = true;
    applyLocale(savedLocale() || systemLocale())
      .then(() => {
        if (enMessages !== null) render({ force: true });
      })
      .finally(() => {
        localeRetry = false;
      });
  }
  // An agent that does not answer (stopped, or busy) gets no second call on top of the one
  // it holds: calls would pile up until the host gives up on them.
  if (statusPending === 0) refresh();
  ticks += 1;
  if (ticks % RELOAD_TICKS === 0) loadFor(view);
}

// Every 1.5 s from now on, without a pause of its own while the window is hidden.
function startPoll() {
  if (pollTimer === null) pollTimer = setInterval(tick, POLL_MS);
}

(function load() {
  // Theme: a stored choice, and the toggle that flips the theme in force.
  const stored = store.get("brenvo.theme", null);
  if (isTheme(stored)) rootEl.setAttribute("data-theme", stored);
  themeToggleEl.addEventListener("click", () => setTheme(themeInForce() === "dark" ? "light" : "dark"));
  trackKeys();
  trackBarHeight();
  trackFocusInView();
  document.addEventListener("visibilitychange", restartOrb);

  // State from storage.
  onboardStep = store.get("brenvo.onboarded", false) === true ? null : normStep(store.get("brenvo.step", "welcome"));

  tabsEl.addEventListener("click", (ev) => {
    const b = ev.target instanceof Element ? ev.target.closest("button[data-view]") : null;
    if (b && tabsEl.contains(b)) setView(b.getAttribute("data-view"));
  });

  attachSetupHandlers();
  attachViewHandlers();
  if (!host && preview) preview.applyOptions();
  start();
})();
