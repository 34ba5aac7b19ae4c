// The status orb's motion, stepped by the page instead of the engine's animations. The
// window draws without compositing, and every frame that changes anything costs the web and
// UI processes about 3 ms whatever moves (a rendering update, a shared-memory update and its
// copy), so the two rings at the display's rate cost 60 % of a core. The page therefore
// redraws the orb only when it has moved visibly: a ring in steps of 1/RIPPLE_STEPS of its
// eased progress (many steps close together while it grows fast, few while it fades), the
// breathing in BREATH_STEPS steps each way, never more often than every MIN_STEP_MS. The look
// stays in the style sheet, which reads a ring's progress from `--ring` and the breath from
// `--breath`; without them the orb rests.

const RIPPLE_STEPS = 12;
const BREATH_STEPS = 8;
const MIN_STEP_MS = 40;
const ORB_ROUNDS = 3;

// A CSS cubic-bezier timing function: progress in time (0 to 1) to eased progress.
function cubicBezier(x1, y1, x2, y2) {
  const at = (a, b, s) => 3 * a * s * (1 - s) * (1 - s) + 3 * b * s * s * (1 - s) + s * s * s;
  return (x) => {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    let lo = 0;
    let hi = 1;
    for (let i = 0; i < 40; i++) {
      const mid = (lo + hi) / 2;
      if (at(x1, x2, mid) < x) lo = mid;
      else hi = mid;
    }
    return at(y1, y2, (lo + hi) / 2);
  };
}

// The style sheet's `--ease`, and the breathing's ease-in-out out to its middle and back.
const EASE = cubicBezier(0.2, 0.7, 0.2, 1);
const EASE_IN_OUT = cubicBezier(0.42, 0, 0.58, 1);
const breath = (p) => (p < 0.5 ? EASE_IN_OUT(2 * p) : EASE_IN_OUT(2 - 2 * p));

// A curve sampled over its round, for finding when it has moved one step on.
const CURVE_SAMPLES = 4000;
function motionKind(curve, steps) {
  const values = Array.from({ length: CURVE_SAMPLES + 1 }, (_, i) => curve(i / CURVE_SAMPLES));
  return { curve, step: 1 / steps, values };
}

const RIPPLE = motionKind(EASE, RIPPLE_STEPS);
const BREATH = motionKind(breath, BREATH_STEPS);

// By the hero's key: what moves (`ring` 0 or 1, or the orb itself), its round and its delay.
const ORB_MOTIONS = Object.freeze({
  earning: [
    { part: "ring", index: 0, period: 2600, delay: 0, kind: RIPPLE },
    { part: "ring", index: 1, period: 2600, delay: 1300, kind: RIPPLE },
  ],
  benchmark: [
    { part: "ring", index: 0, period: 3200, delay: 0, kind: RIPPLE },
    { part: "ring", index: 1, period: 3200, delay: 0, kind: RIPPLE },
  ],
  idle: [{ part: "orb", period: 3600, delay: 0, kind: BREATH }],
  loading: [{ part: "orb", period: 3600, delay: 0, kind: BREATH }],
});

const motionsOf = (key) => (hasOwn(ORB_MOTIONS, key) ? ORB_MOTIONS[key] : []);

// The orb `t` ms after its status began: for each moving part its eased progress, or null
// where it rests (before its delay and after its rounds).
function orbPose(key, t) {
  return motionsOf(key).map((m) => {
    const local = t - m.delay;
    const value = local < 0 || local >= ORB_ROUNDS * m.period ? null : m.kind.curve((local % m.period) / m.period);
    return { part: m.part, index: m.index, value };
  });
}

// How many ms after `t` the orb next needs drawing, or null once every part rests: when the
// first part has moved one step on from where `t` poses it, when a part starts or begins a
// new round, or when the last round ends.
function nextOrbStep(key, t) {
  let next = Infinity;
  for (const m of motionsOf(key)) {
    const local = t - m.delay;
    if (local >= ORB_ROUNDS * m.period) continue;
    let at = 0;
    if (local >= 0) {
      const round = Math.floor(local / m.period);
      const phase = (local - round * m.period) / m.period;
      const shown = m.kind.curve(phase);
      const { values, step } = m.kind;
      let i = Math.floor(phase * CURVE_SAMPLES) + 1;
      while (i <= CURVE_SAMPLES && Math.abs(values[i] - shown) < step) i++;
      at = (round + Math.min(i, CURVE_SAMPLES) / CURVE_SAMPLES) * m.period;
    }
    next = Math.min(next, at - local);
  }
  return next === Infinity ? null : Math.max(MIN_STEP_MS, Math.ceil(next));
}
