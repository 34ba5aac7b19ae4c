// ---- Settings forms --------------------------------------------------------------------
// The two forms that edit the agent's settings: the Settings view's work form (its markup
// is controlsHtml of the cards) and the Device view's limits form below. Both have the id
// "controls"; only one is on screen at a time. A form is read back onto a deep copy of the
// settings last received, so members that no control shows go back as they came.

// The live number beside each slider, by settings key.
const OUTS = Object.freeze({ idle_minutes: "idle-out", temp_cap_c: "temp-out", power_pct: "power-out" });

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

// `ltr`: the number and its unit are a left-to-right notation ("80 °C") that a
// right-to-left page must not reorder.
function slider(id, key, labelKey, min, max, step, value, unit, ltr) {
  const v = sliderValue(value, min, max, step);
  return (
    `<div class="field"><div class="field-row"><label for="${id}">${tx(labelKey)}</label>` +
    `<span class="out"${ltr ? ' dir="ltr"' : ""}><output id="${OUTS[key]}" for="${id}">${v === null ? "" : esc(v)}</output>${unit}</span></div>` +
    `<input type="range" id="${id}" name="${key}" min="${min}" max="${max}" step="${step}"${v === null ? "" : ` value="${v}"`}></div>`
  );
}

function switchRow(id, key, titleKey, hintKey, on) {
  return (
    `<div class="switch-row"><label for="${id}" class="switch-label"><strong id="${id}-title">${tx(titleKey)}</strong>` +
    `<span class="muted small" id="${id}-hint">${tx(hintKey)}</span></label>` +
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
    slider("power", "power_pct", "device.limits.power", 10, 100, 10, s.power_pct, "%") +
    switchRow("batt", "never_on_battery", "device.limits.battery.title", "device.limits.battery.hint", s.never_on_battery === true) +
    switchRow("fs", "pause_in_fullscreen", "device.limits.fullscreen.title", "device.limits.fullscreen.hint", s.pause_in_fullscreen === true) +
    `</form>`
  );
}

// "HH:MM" (or "HH:MM:SS") as minutes after midnight; an empty field counts as 0.
function minutesOfField(text) {
  const m = /^(\d{1,2}):(\d{2})/.exec(String(text || ""));
  return m ? Number(m[1]) * 60 + Number(m[2]) : 0;
}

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
  const cap = q('input[name="daily_cap_hours"]');
  if (cap) {
    const text = cap.value.trim();
    out.daily_cap_hours = text === "" ? null : Number(text);
  }
  const windows = q("#windows");
  if (windows) {
    out.schedule = Array.from(windows.querySelectorAll(".window-row")).map((row) => {
      let days = 0;
      for (const box of row.querySelectorAll("input[data-day]")) {
        if (box.checked) days |= 1 << Number(box.getAttribute("data-day"));
      }
      const start = row.querySelector('input[data-k="start"]');
      const end = row.querySelector('input[data-k="end"]');
      return { days, start_min: minutesOfField(start && start.value), end_min: minutesOfField(end && end.value) };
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
    const text = I18N.t("toast.saveFailed", { error: errText(e) });
    announce(text);
    toast(text, "danger");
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
