// ---- Settings forms --------------------------------------------------------------------
// The two forms that edit the agent's settings: the Settings view's work form (its markup
// is controlsHtml of the cards) and the Device view's limits form below. Both have the id
// "controls"; only one is on screen at a time. A form is read back onto a deep copy of the
// settings last received, so members that no control shows go back as they came.

// The live number beside each slider, by settings key, and how it is written where the
// number itself is not all (a percentage takes the language's own form).
const OUTS = Object.freeze({ idle_minutes: "idle-out", temp_cap_c: "temp-out", power_pct: "power-out" });
const OUT_TEXT = Object.freeze({ power_pct: (v) => percent(Number(v) / 100) });
const outText = (key, v) => (hasOwn(OUT_TEXT, key) ? OUT_TEXT[key](v) : String(v));

// The window that "Add a time window" appends: Monday to Friday, 22:00 to 07:00.
const NEW_WINDOW = Object.freeze({ days: 31, start_min: 1320, end_min: 420 });

const SAVE_DELAY_MS = 350;

// The position a range input takes for a value: held within its bounds and moved to the
// nearest step from its minimum, a half going up (as the browser does); null for none.
function sliderValue(v, min, max, step) {
  const n = n0(v);
  if (n === null) return null;
  const held = Math.min(max, Math.max(min, n));
  const snapped = min + Math.round((held - min) / step) * step;
  return snapped > max ? snapped - step : snapped;
}

// `ltr`: the number and its unit are a left-to-right notation ("80 °C", "90%") that a
// right-to-left page must not reorder.
function slider(id, key, labelKey, min, max, step, value, unit, ltr) {
  const v = sliderValue(value, min, max, step);
  return (
    `<div class="field"><div class="field-row"><label for="${id}">${tx(labelKey)}</label>` +
    `<span class="out"${ltr ? ' dir="ltr"' : ""}><output id="${OUTS[key]}" for="${id}">${v === null ? "" : esc(outText(key, v))}</output>${unit}</span></div>` +
    `<input type="range" id="${id}" name="${key}" min="${min}" max="${max}" step="${step}"${v === null ? "" : ` value="${v}"`}></div>`
  );
}

function switchRow(id, key, titleKey, hintKey, on, hintValues) {
  return (
    `<div class="switch-row"><label for="${id}" class="switch-label"><strong id="${id}-title">${tx(titleKey)}</strong>` +
    `<span class="muted small" id="${id}-hint">${tx(hintKey, hintValues)}</span></label>` +
    `<input type="checkbox" class="switch" id="${id}" name="${key}" role="switch"${titled(id)}${on ? " checked" : ""}></div>`
  );
}

// The Device view's limits form: temperature and power sliders, battery and full-screen
// switches.
function limitsHtml(settings) {
  if (!isRecord(settings)) return `<p class="muted">${tx("controls.none")}</p>`;
  const s = settings;
  return (
    `<form id="controls" class="form-stack" novalidate>` +
    slider("temp", "temp_cap_c", "device.limits.pauseAbove", 65, 85, 1, s.temp_cap_c, `\u00a0${tx("common.unit.celsius")}`, true) +
    muted(tx("device.limits.tempMax")) +
    slider("power", "power_pct", "device.limits.power", 10, 100, 10, s.power_pct, "", true) +
    switchRow("batt", "never_on_battery", "device.limits.battery.title", "device.limits.battery.hint", s.never_on_battery === true, { level: BATTERY_FLOOR }) +
    switchRow("fs", "pause_in_fullscreen", "device.limits.fullscreen.title", "device.limits.fullscreen.hint", s.pause_in_fullscreen === true) +
    `</form>`
  );
}

// ---- Typed fields --------------------------------------------------------------------

// What the page says of a typed field's text, as a catalogue key and its values (drawn in
// whatever language the page has when it is shown); null when it takes the text.
function typedProblem(el) {
  const typed = el.value.trim();
  if (el.name === "daily_cap_hours") return typedCap(el.value) ? null : { key: "controls.capInvalid", vars: { typed, ...CAP } };
  if (!el.hasAttribute("data-k") || typedTime(el.value) !== null) return null;
  return typed === "" ? { key: "controls.timeMissing", vars: {} } : { key: "controls.timeInvalid", vars: { typed } };
}

const isTyped = (el) => el instanceof HTMLInputElement && (el.name === "daily_cap_hours" || el.hasAttribute("data-k"));

// The window of `base` that a row stands for (its index in the list), or an empty record.
const baseWindow = (base, i) => rec(Array.isArray(rec(base).schedule) ? base.schedule[i] : null);

// A JSON record copied member by member; "__proto__" and friends stay plain members.
const deepCopy = (v) => (v === undefined ? {} : JSON.parse(JSON.stringify(v)));

// The form's controls read onto a deep copy of `base`.
function readControls(form, base) {
  const out = rec(deepCopy(base));
  const q = (sel) => form.querySelector(sel);
  const mode = q('input[name="mode"]:checked');
  if (mode) out.mode = mode.value;
  for (const key of ["idle_minutes", "temp_cap_c", "power_pct"]) {
    const el = q(`input[type="range"][name="${key}"]`);
    if (el) out[key] = Number(el.value);
  }
  for (const key of ["never_on_battery", "pause_in_fullscreen"]) {
    const el = q(`input[type="checkbox"][name="${key}"]`);
    if (el) out[key] = el.checked;
  }
  // A typed text that gives no value leaves the value in force as it is.
  const cap = q('input[name="daily_cap_hours"]');
  const capRead = cap ? typedCap(cap.value) : null;
  if (capRead) out.daily_cap_hours = capRead.value;
  const windows = q("#windows");
  if (windows) {
    out.schedule = Array.from(windows.querySelectorAll(".window-row")).map((row, i) => {
      let days = 0;
      for (const box of row.querySelectorAll("input[data-day]")) {
        if (box.checked) days |= 1 << Number(box.getAttribute("data-day"));
      }
      const time = (k) => {
        const el = row.querySelector(`input[data-k="${k}"]`);
        const typed = typedTime(el ? el.value : "");
        return typed === null ? minuteOf(baseWindow(base, i)[`${k}_min`]) : typed;
      };
      return { days, start_min: time("start"), end_min: time("end") };
    });
  }
  return out;
}

// The settings record with a window appended, or with the window at `index` left out.
function withWindowAdded(record) {
  const out = rec(deepCopy(record));
  out.schedule = [...(Array.isArray(out.schedule) ? out.schedule : []), { ...NEW_WINDOW }];
  return out;
}

function withWindowRemoved(record, index) {
  const out = rec(deepCopy(record));
  const list = Array.isArray(out.schedule) ? out.schedule : [];
  out.schedule = list.filter((_, i) => i !== index);
  return out;
}

// ---- Problems of typed fields ----------------------------------------------------------
// A typed text the page cannot take is named next to its field, which goes back to the
// value in force. The note stays until the field is committed again or a view is entered,
// and is kept as its key and values, so that a change of language draws it anew.

let fieldNotes = {};

const forgetFieldNotes = () => {
  fieldNotes = {};
};

// The text that a typed field shows for the settings in force.
function inForceText(el, base) {
  if (el.name === "daily_cap_hours") return capText(rec(base).daily_cap_hours);
  const row = el.closest(".window-row");
  return hhmm(minuteOf(baseWindow(base, Number(row ? row.getAttribute("data-win") : -1))[`${el.getAttribute("data-k")}_min`]));
}

// The text that a typed field shows for a value it took: "0630" becomes "06:30".
function takenText(el) {
  if (el.name === "daily_cap_hours") return capText(typedCap(el.value).value);
  return hhmm(typedTime(el.value));
}

// Checks a committed typed field: true when its value can be sent. Either way the field
// shows what is in force or will be, and its note says what went wrong, or is gone.
function commitTyped(el) {
  const base = snapSettings();
  const problem = typedProblem(el);
  const id = el.id;
  const holder = el.closest(".window-row") || el.closest(".field");
  const old = holder.querySelector(`#${CSS.escape(`${id}-note`)}`);
  if (old) old.remove();
  if (problem === null) {
    delete fieldNotes[id];
    el.removeAttribute("aria-invalid");
    el.removeAttribute("aria-describedby");
    el.value = takenText(el);
    return true;
  }
  fieldNotes[id] = problem;
  el.value = inForceText(el, base);
  el.setAttribute("aria-invalid", "true");
  el.setAttribute("aria-describedby", `${id}-note`);
  holder.insertAdjacentHTML("beforeend", noteHtml(fieldNotes, id));
  announce(noteOf(fieldNotes, id));
  return false;
}

// ---- Saving ----------------------------------------------------------------------------

let pendingSave = null;
let saveTimer = null;

const snapSettings = () => (isRecord(snap) && !isSet(snap.error) && isRecord(snap.settings) ? snap.settings : null);

// The answer of settings.set is the settings in force until the next status.
function takeSettings(answer) {
  if (isRecord(snap) && !isSet(snap.error)) snap.settings = answer;
}

// A waiting save is dropped: the caller reads the form afresh, so nothing of it is lost
// (and it cannot later undo a window just added or removed).
function cancelSave() {
  clearTimeout(saveTimer);
  saveTimer = null;
  pendingSave = null;
}

// Reads the form and (re)starts the save timer: 350 ms, or at once with `immediate`.
function saveControls(form, immediate) {
  const base = snapSettings();
  if (!base) return;
  pendingSave = readControls(form, base);
  clearTimeout(saveTimer);
  saveTimer = setTimeout(sendSave, immediate ? 0 : SAVE_DELAY_MS);
}

async function sendSave() {
  const record = pendingSave;
  saveTimer = null;
  pendingSave = null;
  if (record === null) return;
  try {
    takeSettings(await core("settings.set", record));
    announce(I18N.t("toast.settingsSaved"));
    toast(I18N.t("toast.saved"));
  } catch (e) {
    const text = I18N.t("toast.saveFailed", { error: agentText(errText(e)) });
    announce(text);
    toast(text, "danger");
    // The form shows the settings in force again, not what was refused.
    render({ force: true });
  }
}

// "Add a time window" and a row's "Remove": the Settings form read, changed, sent at once.
async function changeWindows(change) {
  const form = byIdInMain("controls");
  const base = snapSettings();
  if (!form || !base) return;
  cancelSave();
  takeSettings(await core("settings.set", change(readControls(form, base))));
  render({ force: true });
}
