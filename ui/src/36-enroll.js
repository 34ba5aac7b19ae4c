// ---- Registration calls ----------------------------------------------------------------
// The page's own `enroll` call and its time limit. The sequence number is the only guard:
// every reset and the time limit move it on, so the answer of an older call changes
// nothing (it neither clears `busy` nor refreshes, and its failure is not reported).

const ENROLL_TIMEOUT_MS = 60000;

// Sign-in states whose arrival replaces a time-out message.
const ENROLL_SETTLED = Object.freeze(["blocked", "choose_replace", "error", "done", "pending"]);

const enrollUi = { seq: 0, busy: false, timedOut: false, since: 0 };

function enrollReset() {
  enrollUi.seq += 1;
  enrollUi.busy = false;
  enrollUi.timedOut = false;
  enrollUi.since = 0;
}

// Registers this computer, as a new device (null) or in place of the given device id.
async function startEnroll(replaces) {
  enrollReset();
  const seq = enrollUi.seq;
  enrollUi.busy = true;
  enrollUi.since = Date.now();
  render({ force: true });
  try {
    await core("enroll", { replaces_device_id: isSet(replaces) ? String(replaces) : null });
  } catch (e) {
    if (enrollUi.seq !== seq) return; // a stale call: its failure is no news
    enrollUi.busy = false;
    render();
    throw e;
  }
  if (enrollUi.seq !== seq) return;
  enrollUi.busy = false;
  await refresh();
}

// After every status answer (also a failed one), before the redraw. The limit is checked
// only here, so it strikes at the first status at or after 60 s.
function trackEnroll(s) {
  const now = Date.now();
  const live = isRecord(s) && !isSet(s.error) ? s : null;
  const st = live ? rec(live.signin).state : undefined;
  if (enrollUi.timedOut && (!live || live.signed_in !== true || isSet(live.device_id) || ENROLL_SETTLED.includes(st))) {
    enrollReset();
  }
  const running = enrollUi.busy || st === "enrolling";
  if (!running) {
    if (!enrollUi.timedOut) enrollUi.since = 0;
    return;
  }
  // An enrolment that the agent runs by itself is timed from the first status showing it.
  if (enrollUi.since === 0) enrollUi.since = now;
  if (!enrollUi.timedOut && now - enrollUi.since >= ENROLL_TIMEOUT_MS) {
    enrollUi.seq += 1;
    enrollUi.busy = false;
    enrollUi.timedOut = true;
    core("enroll.cancel").catch(() => {});
  }
}

// "Back to sign-in" (reset false) and "Start over" (reset true).
async function leaveEnroll(reset) {
  enrollReset();
  if (reset) await core("signin.reset");
  else core("enroll.cancel").catch(() => {});
  await refresh();
  goStep("signin");
}
