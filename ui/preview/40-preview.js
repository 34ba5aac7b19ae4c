// ---- Browser preview backend -----------------------------------------------------------
// Without the host bridge (a plain browser) every host command is answered here from fixed
// sample data with a little state of its own, so that every screen can be looked at and
// clicked through. Options come from the address's fragment (read once at load, 90-start.js):
//   view, step, theme, lang, state, signin, consent, pilot, bench, name
// This file is joined only into the preview's script (node build/bundle.js --preview, and the
// page's browser tests); the program's script leaves it out, and there the bridge is always
// present.

// The fragment's options; stays empty when the host bridge is present.
let PREVIEW = new URLSearchParams();

const PREVIEW_STATES = Object.freeze(["earning", "idle", "paused", "offline", "signedout", "down", "morvant", "update"]);
const PREVIEW_SIGNIN = Object.freeze(["idle", "pending", "consent_required", "choose_replace", "blocked", "enrolling", "done"]);
const PREVIEW_BENCH = Object.freeze(["running", "sent", "none"]);

const SAMPLE_CONSENT_TEXT =
  "To register this computer, Brenvo Compute sends identifiers of its hardware to the " +
  "Brenvo Compute account service: the processor, graphics card and motherboard models and " +
  "their serial numbers.\n\nThey are used only to recognise this computer when it is " +
  "registered again and to keep one computer from being registered as many.\n\n" +
  "They are never sent to the job network.";
const SAMPLE_REFUSED =
  "Without this permission this computer cannot be registered. You can change your answer at any time.";
const SAMPLE_DEVICE_LIMIT = "Your account has reached its device limit. Verify your identity on the web to add more.";
const SAMPLE_DEVICE_ID = "dev_7f3a9c2e5b1d4a60";
const SAMPLE_ADDRESS = "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU";
// A pending sign-in completes by itself this long after it began, as if the user had
// confirmed the code in the browser: the preview then walks on to consent and registration.
const PREVIEW_SIGNIN_MS = 5000;

// Sample answers of a JSON shape are handed out as copies: the page may keep or edit them.
const copyJson = (v) => (v === undefined ? v : JSON.parse(JSON.stringify(v)));

// A preview backend for the given fragment options. `clock` gives the time in ms;
// `fetchText` reads a file next to the page.
function makePreviewBackend(options, clock, fetchText) {
  const opt = (name) => {
    const v = options.get(name);
    return v === null ? null : v;
  };
  const now = clock || (() => Date.now());
  const start = now();
  const stepOpt = opt("step") === null ? null : normStep(opt("step"));
  const BY_STEP = { welcome: "idle", signin: "pending", consent: "consent_required" };

  const cfg = {
    state: PREVIEW_STATES.includes(opt("state")) ? opt("state") : "earning",
    signin: PREVIEW_SIGNIN.includes(opt("signin")) ? opt("signin") : (stepOpt && BY_STEP[stepOpt]) || "done",
    consent: null,
    pilot: opt("pilot") === "1",
    bench: PREVIEW_BENCH.includes(opt("bench")) ? opt("bench") : stepOpt === "device" ? "running" : "sent",
    autostart: true,
  };
  if (opt("consent") === "accepted" || opt("consent") === "refused") cfg.consent = opt("consent");
  else cfg.consent = ["idle", "pending", "consent_required"].includes(cfg.signin) ? null : "accepted";

  const settings = {
    mode: "idle_only",
    idle_minutes: 10,
    temp_cap_c: 80,
    power_pct: 90,
    never_on_battery: true,
    pause_in_fullscreen: true,
    schedule: [{ days: 31, start_min: 1320, end_min: 420 }],
    daily_cap_hours: 8,
    paused_until_ms: cfg.state === "paused" ? start + 47 * 60000 : null,
    benchmark_now: false,
  };

  // "ready" (the preview's own): signed in, consent answered, not registered yet.
  let pendingSince = cfg.signin === "pending" ? start : null;
  function settleSignin() {
    if (cfg.signin !== "pending" || pendingSince === null || now() - pendingSince < PREVIEW_SIGNIN_MS) return;
    pendingSince = null;
    if (cfg.state === "signedout") cfg.state = "earning";
    cfg.signin = cfg.consent === "accepted" ? "ready" : "consent_required";
  }

  const signedIn = () => cfg.state !== "signedout" && !["idle", "pending", "error"].includes(cfg.signin);
  const registered = () => signedIn() && cfg.signin === "done";

  function signinRecord() {
    const state = cfg.signin;
    if (state === "pending") {
      return { state, user_code: "HXQ7-K2PM", verification_uri: "", verification_uri_complete: "", expires_at_ms: now() + 10 * 60000 };
    }
    if (state === "choose_replace") {
      return { state, candidates: [{ device_id: "dev_2b8e11f04c7a9d35", name: "Gaming PC", last_seen_day: "2026-10-02" }] };
    }
    if (state === "blocked") {
      return cfg.consent === "refused"
        ? { state, code: "consent_refused", message: SAMPLE_REFUSED }
        : { state, code: "device_limit", message: SAMPLE_DEVICE_LIMIT };
    }
    return { state: state === "ready" ? "idle" : state };
  }

  function measurement() {
    return { unit: "token", per_second: cfg.bench === "running" ? 412.6 : 418.3, backend: "onnxruntime-cpu" };
  }

  function benchmarkRecord() {
    if (cfg.bench === "none") return null;
    const running = cfg.bench === "running";
    return {
      state: cfg.bench,
      started_ms: now() - (running ? 460 : 1300) * 1000,
      segments: running ? 7 : 20,
      duration_s: 1200,
      model_id: "bge-m3",
      measured: measurement(),
    };
  }

  function status() {
    const inn = signedIn();
    const reg = registered();
    let connection = "connected";
    if (!inn) connection = "not_signed_in";
    else if (!reg) connection = "not_enrolled";
    else if (cfg.state === "offline") connection = "offline";
    else if (cfg.state === "update") connection = "update_required";
    const offline = cfg.state === "offline";
    return {
      status: {
        connection,
        reconnect_in_s: offline ? 12 : null,
        decision: cfg.state === "paused" ? { state: "pause", reason: "paused_by_user" } : { state: "run" },
        notices: { paused_by: cfg.state === "morvant" ? "morvant" : null, recovery_in_progress: false, reverify_required: false },
        job: cfg.state === "earning" && reg ? { model_id: "whisper-small" } : null,
        benchmark: benchmarkRecord(),
        jobs_completed: 37,
        jobs_abandoned: 1,
        sandbox: "WindowsLpac",
        last_error: offline ? "connection refused (os error 10061)" : null,
        backend: "candle-cuda",
      },
      settings: copyJson(settings),
      signed_in: inn,
      device_id: reg ? SAMPLE_DEVICE_ID : null,
      signin: signinRecord(),
      hw_consent: cfg.consent,
      trust_ceiling: "capped",
      key_storage: "tpm",
      hardware: { cpu: "Corvex R7 8-core processor", gpu: "Lumen GX 3060", ram_mb: 32768, vram_mb: 12282 },
      worked_today_s: 5400 + (cfg.state === "earning" ? 1260 : 0),
      performance:
        cfg.bench === "sent" ? [{ model_id: "bge-m3", measured: measurement(), finished_ms: now() - 100000, received: true }] : [],
      version: "0.2.1",
      build: { dev_build: true },
      pilot: cfg.pilot,
      links: {},
    };
  }

  function deviceView() {
    const activity = cfg.state === "earning" ? "working" : cfg.state === "paused" ? "paused" : "idle";
    return {
      device_id: SAMPLE_DEVICE_ID,
      name: opt("name") !== null ? opt("name") : "Gaming PC",
      connection: "online",
      activity,
      paused_by: cfg.state === "morvant" ? "morvant" : null,
      status: "probation",
      tier: "probation",
      benchmark_date: "2026-11-24",
      reliability: {
        tier: "stable",
        since_day: "2026-11-12",
        benefits: { queue_priority: "higher", bonus_pct: 5 },
        improve: ["keep_regular_hours", "avoid_disconnects"],
      },
    };
  }

  const ESTIMATE = Object.freeze({
    period: "month",
    rate_card_version: "2026-11-rc1",
    low_usd: "9.000000000",
    high_usd: "24.000000000",
    base: { low_usd: "3.500000000", high_usd: "9.000000000" },
    multiplier: 3,
    multiplier_end: "2027-03-01T00:00:00Z",
    assumptions: {
      utilization: 0.35,
      hours_per_day: 14,
      electricity_usd_per_kwh: 0.15,
      avg_watts: 180,
      electricity_cost_usd: "4.100000000",
    },
  });

  const EARNINGS = Object.freeze({
    totals: {
      pending: "0.420000000",
      in_escrow: "1.870000000",
      in_review: "0.150000000",
      releasable: "0.650000000",
      sent: "2.300000000",
      clawed_back: "0.000000000",
    },
    this_week_verified_usd: "3.100000000",
    as_of: "2026-11-17",
    probation: { active: true, escrow_days: 21, ends_on: "2026-12-05" },
    alerts: [],
  });

  const WALLETS = Object.freeze({
    data: [
      {
        wallet_id: "wal_51c0e7a2",
        chain: "solana",
        address: SAMPLE_ADDRESS,
        status: "active",
        payout_freeze_until: "2026-11-04T00:00:00Z",
        linked_at: "2026-11-01T09:30:00Z",
      },
    ],
  });

  const consentText = () => ({
    version: "2026-11-19.draft-2",
    text: SAMPLE_CONSENT_TEXT,
    text_sha256: "0".repeat(64),
    refused_message: SAMPLE_REFUSED,
    kind: "hw_identifiers",
    decision: cfg.consent,
  });

  // One agent method; throws the sample failure texts.
  function agent(method, params) {
    const p = rec(params);
    if (cfg.state === "down") throw "agent not running";
    settleSignin();
    switch (method) {
      case "hw_consent.get":
        return consentText();
      case "hw_consent.set":
        if (p.accept === true) {
          cfg.consent = "accepted";
          if (cfg.signin === "consent_required" || cfg.signin === "blocked") cfg.signin = "done";
        } else {
          cfg.consent = "refused";
          if (cfg.signin === "consent_required") cfg.signin = "blocked";
        }
        return {};
      case "signin.start":
        cfg.signin = "pending";
        pendingSince = now();
        return { state: "pending" };
      case "enroll":
        cfg.signin = "done";
        return { state: "done" };
      case "signout":
      case "signin.reset":
        cfg.state = "signedout";
        cfg.signin = "idle";
        return {};
      case "enroll.cancel":
        if (cfg.signin === "enrolling") cfg.signin = "idle";
        return { state: cfg.signin };
      case "pause": {
        const minutes = n0(p.minutes);
        settings.paused_until_ms = now() + (minutes === null ? 60 : minutes) * 60000;
        cfg.state = "paused";
        return copyJson(settings);
      }
      case "resume":
        settings.paused_until_ms = null;
        cfg.state = "earning";
        return copyJson(settings);
      case "reconnect":
      case "device.control":
      case "identity.repair":
        return {};
      case "benchmark.now":
        settings.benchmark_now = p.enabled === true;
        return copyJson(settings);
      case "recovery.prove":
        return { message: "This device signed the recovery. Finish it on the web." };
      case "device":
        if (cfg.state === "signedout" || cfg.state === "offline") throw "device not enrolled";
        return deviceView();
      case "status":
        return status();
      case "settings.set":
        // Defined rather than assigned: a key such as "__proto__" stays a plain member.
        for (const key of Object.keys(p)) {
          Object.defineProperty(settings, key, { value: copyJson(p[key]), writable: true, enumerable: true, configurable: true });
        }
        return copyJson(settings);
      default:
        break;
    }
    if (cfg.state === "signedout") throw "not signed in";
    if (method === "estimate") return copyJson(ESTIMATE);
    if (method === "earnings") return copyJson(EARNINGS);
    if (method === "wallets") return copyJson(WALLETS);
    return {};
  }

  async function answer(command, args) {
    const a = rec(args);
    switch (command) {
      case "ensure_core":
        if (cfg.state === "down") cfg.state = "earning";
        return null;
      case "open_link":
      case "install_update":
      case "update_report":
        return null;
      case "check_update":
        return { available: false };
      case "build_info":
        return { channel: "dev", dev_build: true };
      case "i18n_messages":
        return fetchText(`locales/${encodeURIComponent(I18N.resolve(a.locale))}.json`);
      case "set_locale":
        return I18N.resolve(a.locale);
      case "autostart_get":
        return cfg.autostart;
      case "autostart_set":
        cfg.autostart = a.enabled === true;
        return cfg.autostart;
      default:
        return agent(a.method, a.params);
    }
  }

  return Object.freeze({ invoke: answer, config: cfg });
}

async function fetchPageFile(path) {
  const res = await fetch(path, { cache: "no-store" });
  if (!res.ok) throw `${path}: HTTP ${res.status}`;
  return res.text();
}

let previewBackend = null;

// The preview's answer to a host command, shaped like the bridge's invoke; the sample
// configuration is made on the first call and kept for the page's life.
function demoInvoke(command, args) {
  if (previewBackend === null) previewBackend = makePreviewBackend(PREVIEW, () => Date.now(), fetchPageFile);
  return previewBackend.invoke(command, args);
}

// Load-time presets of the fragment (no bridge only): view, then step, then theme.
function applyPreviewOptions() {
  if (host) return;
  PREVIEW = new URLSearchParams(window.location.hash.replace(/^#/, ""));
  const v = PREVIEW.get("view");
  if (v !== null) {
    onboardStep = null;
    view = normView(v);
  }
  const s = PREVIEW.get("step");
  if (s !== null) onboardStep = normStep(s);
  const th = PREVIEW.get("theme");
  if (isTheme(th)) rootEl.setAttribute("data-theme", th);
}

// The preview's start language: the `lang` option's best match, else null.
const previewLocale = () => (host || PREVIEW.get("lang") === null ? null : I18N.match(PREVIEW.get("lang")));

// What the page's frame asks of the preview when there is no bridge. The calls go through the
// names, so that a test's probe that wraps demoInvoke sees every command.
preview = Object.freeze({
  invoke: (command, args) => demoInvoke(command, args),
  locale: () => previewLocale(),
  applyOptions: () => applyPreviewOptions(),
});
