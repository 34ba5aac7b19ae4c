// ---- Page-wide actions -----------------------------------------------------------------
// The one document-wide click listener and the input and change listeners. A button
// carries its action in a data attribute or in its id; the first rule that applies wins.
// Any failure is announced and shown as a danger toast with the error text (the agent's
// own texts in the page's language).

function reportFailure(e) {
  const text = agentText(errText(e));
  announce(text);
  toast(text, "danger");
}

// Announced, and shown as a toast as well when `withToast`.
function tell(key, withToast) {
  const text = I18N.t(key);
  announce(text);
  if (withToast) toast(text);
}

async function deviceControl(action) {
  await core("device.control", { action });
  tell(action === "pause" ? "toast.pausedServer" : "toast.resumed", true);
  deviceCache = null; // the Device view shows its loading state until the new answer
  // Awaited, so that the focus is brought into view in the view as it ends.
  await Promise.all([view === "device" ? loadDevice() : null, refresh()]);
}

async function removeDevice() {
  const field = byIdInMain("remove-confirm");
  const typed = field ? field.value.trim() : "";
  if (typed !== REMOVE_WORD) {
    const text = I18N.t("settings.remove.confirmLabel", { word: REMOVE_WORD });
    announce(text);
    toast(text, "danger");
    return;
  }
  await core("device.control", { action: "self_revoke", confirm: "remove" });
  tell("toast.removed", true);
  await refresh();
}

async function checkUpdate() {
  updateState = "checking";
  render({ force: true });
  announce(updateSpoken(updateState));
  try {
    updateState = { ok: await invoke("check_update", {}) };
  } catch (e) {
    updateState = { err: errText(e) };
  }
  render({ force: true });
  announce(updateSpoken(updateState));
}

// The line says that the update downloads and installs while install_update runs; on success
// the program ends and no answer comes. A failure puts the line back as it was and reaches the
// click dispatcher, which shows it.
async function installUpdate() {
  const shown = updateState;
  if (!isRecord(shown) || !hasOwn(shown, "ok") || installingUpdate(shown)) return;
  updateState = { ok: shown.ok, installing: true };
  render({ force: true });
  announce(updateSpoken(updateState));
  try {
    await invoke("install_update", {});
  } finally {
    updateState = shown;
    render({ force: true });
  }
}

// The text of the consent shown, sent back unchanged with the answer.
const shownConsentHash = () => (isRecord(consentCache) && hasOwn(consentCache, "text_sha256") ? consentCache.text_sha256 : null);

async function answerConsent(accept) {
  await core("hw_consent.set", { accept, text_sha256: shownConsentHash() });
  await refresh();
  if (accept) goStep("device");
  else render({ force: true });
}

async function signinStart(button) {
  button.disabled = true;
  await core("signin.start");
  await refresh();
  invoke("open_link", { kind: "signin" }).catch(() => {});
}

const BY_ID = Object.freeze({
  agree: () => goStep("signin"),
  "consent-accept": () => answerConsent(true),
  "consent-refuse": () => answerConsent(false),
  "signin-start": (b) => signinStart(b),
  "enroll-back": () => leaveEnroll(false),
  "enroll-reset": () => leaveEnroll(true),
  "add-window": () => changeWindows(withWindowAdded),
  "remove-device": () => removeDevice(),
  "recover-start": () => {
    recoverOpen = true;
    render({ force: true });
    const field = byIdInMain("recover-code");
    if (field) focusOn(field);
  },
  "recover-send": async () => {
    const field = byIdInMain("recover-code");
    const answer = await core("recovery.prove", { code: field ? field.value : "" });
    const message = rec(answer).message;
    recoverMsg = message === undefined || message === null ? "" : String(message);
    render({ force: true });
    // The note is drawn in place of the field; a region that has just appeared is not spoken.
    if (recoverMsg !== "") announce(agentText(recoverMsg));
  },
  "repair-identity": async () => {
    await core("identity.repair");
    tell("toast.repaired", true);
    await refresh();
  },
  "bench-now": async (b) => {
    await core("benchmark.now", { enabled: b.getAttribute("aria-pressed") !== "true" });
    await refresh();
  },
  pause: async () => {
    await core("pause", { minutes: 60 });
    tell("toast.pausedHour", false);
    await refresh();
  },
  resume: async () => {
    await core("resume");
    tell("toast.resumed", false);
    await refresh();
  },
  reconnect: async () => {
    await core("reconnect");
    tell("toast.reconnecting", true);
    await refresh();
  },
  "start-core": async () => {
    try {
      await ensureCore();
    } finally {
      await refresh();
    }
  },
  signout: async () => {
    enrollReset();
    await core("signout");
    await refresh();
  },
  "check-update": () => checkUpdate(),
  "install-update": () => installUpdate(),
});

const nonEmpty = (b, name) => {
  const v = b.getAttribute(name);
  return v !== null && v !== "" ? v : null;
};

// What a click on the button does, as a promise; undefined when it does nothing.
function clickAction(b) {
  if (b.hasAttribute("data-go")) return goStep(b.getAttribute("data-go"));
  let v;
  if ((v = nonEmpty(b, "data-go-onboard"))) return goStep(v);
  if ((v = nonEmpty(b, "data-view"))) return setView(v);
  if ((v = nonEmpty(b, "data-theme-set"))) return setTheme(v);
  if ((v = nonEmpty(b, "data-link"))) return invoke("open_link", { kind: v });
  if ((v = nonEmpty(b, "data-control"))) return deviceControl(v);
  if (b.hasAttribute("data-replace")) return startEnroll(b.getAttribute("data-replace") || null);
  if (b.hasAttribute("data-remove")) {
    const index = Number(b.getAttribute("data-remove"));
    return changeWindows((record) => withWindowRemoved(record, index));
  }
  if (b.id && hasOwn(BY_ID, b.id)) return BY_ID[b.id](b);
  return undefined;
}

// Inside a settings form whose edits can be saved: the form, else null.
function settingsForm(target) {
  const form = target instanceof Element ? target.closest("form#controls") : null;
  return form && mainEl.contains(form) && snapSettings() ? form : null;
}

// A radio button checked with an arrow key keeps its focus ring: one engine moves the
// focus within the group without marking it as keyboard focus, so the ring would vanish
// until the next Tab. Focusing it again from this key's change marks it.
function keepKeyboardRing(el) {
  if (!keyHeld || el.type !== "radio" || el !== document.activeElement || el.matches(":focus-visible")) return;
  el.blur();
  el.focus({ preventScroll: true });
}

// After an action that stays on its screen (one that enters a view or a setup step puts
// the focus on main, by design): a focus that the redraw took away (the button
// gone or disabled) goes to what comes next, the hero's button or else the screen's first
// primary button; the focused control ends inside the window.
function settleFocus() {
  let el = focusedInMain();
  if (!el || el.disabled) {
    el = mainEl.querySelector(".hero-action .btn:not(:disabled)") || mainEl.querySelector(".btn-primary:not(:disabled)");
    if (!el) return;
    focusOn(el);
  }
  revealFocus(el);
}

// In a right-to-left page a slider is drawn from its high end on the left, but the engine
// steps it up with the right arrow, moving the thumb against the key. There the left and
// right arrows are swapped: the thumb follows the key, and the value with it.
function flipRtlArrows(ev) {
  const el = ev.target;
  if (!(el instanceof HTMLInputElement) || el.type !== "range" || ev.altKey || ev.ctrlKey || ev.metaKey) return;
  if ((ev.key !== "ArrowLeft" && ev.key !== "ArrowRight") || getComputedStyle(el).direction !== "rtl") return;
  ev.preventDefault();
  const before = el.value;
  if (ev.key === "ArrowLeft") el.stepUp();
  else el.stepDown();
  if (el.value === before) return;
  el.dispatchEvent(new Event("input", { bubbles: true }));
  el.dispatchEvent(new Event("change", { bubbles: true }));
}

// The recovery code field: Enter sends the code as its button does (the click road, so a
// failure is told the same way); Escape closes the field, and the code typed goes with it.
// A key that belongs to an input method's composition is the method's.
function recoverKeys(ev) {
  const el = ev.target;
  if (!(el instanceof HTMLInputElement) || el.id !== "recover-code" || ev.isComposing || ev.keyCode === 229) return;
  if (ev.altKey || ev.ctrlKey || ev.metaKey || ev.shiftKey) return;
  if (ev.key === "Enter") {
    ev.preventDefault();
    const send = byIdInMain("recover-send");
    if (send && !ev.repeat) send.click();
  } else if (ev.key === "Escape") {
    ev.preventDefault();
    recoverOpen = false;
    render({ force: true });
    const start = byIdInMain("recover-start");
    if (start) start.focus();
  }
}

// The language list: a choice made with the arrow keys is applied with Enter or when the
// list is left (each one would draw the whole page again in another language); a click
// applies at once.
let localeMoved = false;
function applyLocaleChoice(el) {
  localeMoved = false;
  chooseLocale(el.value).catch(reportFailure);
}

function attachViewHandlers() {
  document.addEventListener("keydown", flipRtlArrows);
  document.addEventListener("keydown", recoverKeys);
  document.addEventListener("keydown", (ev) => {
    if (ev.key === "Enter" && localeMoved && ev.target instanceof Element && ev.target.id === "locale-select") applyLocaleChoice(ev.target);
  });
  document.addEventListener("focusout", (ev) => {
    if (localeMoved && ev.target instanceof Element && ev.target.id === "locale-select") applyLocaleChoice(ev.target);
  });

  document.addEventListener("click", (ev) => {
    const b = ev.target instanceof Element ? ev.target.closest("button") : null;
    if (!b || tabsEl.contains(b)) return;
    const entered = entries;
    Promise.resolve()
      .then(() => clickAction(b))
      .catch((e) => {
        if (b.id === "signin-start") b.disabled = false;
        reportFailure(e);
      })
      .finally(() => {
        if (entries === entered) settleFocus();
      });
  });

  // The forms are never submitted (Enter in a lone field would try to).
  document.addEventListener("submit", (ev) => ev.preventDefault());

  document.addEventListener("input", (ev) => {
    const form = settingsForm(ev.target);
    if (!form) return;
    const el = ev.target;
    // A typed field is read when it is committed (its change), not at every key.
    if (isTyped(el)) return;
    if (el.type === "range" && hasOwn(OUTS, el.name)) {
      const out = byIdInMain(OUTS[el.name]);
      if (out) out.textContent = outText(el.name, el.value);
    }
    saveControls(form, false);
  });

  document.addEventListener("change", (ev) => {
    const el = ev.target;
    if (!(el instanceof Element)) return;
    if (el.id === "autostart") {
      setAutostart(el.checked);
      return;
    }
    if (el.id === "locale-select") {
      if (keyHeld) localeMoved = true;
      else applyLocaleChoice(el);
      return;
    }
    keepKeyboardRing(el);
    const form = settingsForm(el);
    if (form && (!isTyped(el) || commitTyped(el))) saveControls(form, true);
  });
}
