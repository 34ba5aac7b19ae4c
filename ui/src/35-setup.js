// ---- Setup flow (interim) --------------------------------------------------------------
// Stand-ins for the setup flow, which replaces this file. The frame calls:
//   renderOnboarding()   -> the setup screen for `onboardStep`, one HTML text
//   trackEnroll(snap)    -> after every status answer, before the redraw
//   loadAutostart()      -> the Settings view's loader (start at sign-in)
//   attachSetupHandlers() -> document-wide listeners of the setup flow, once, at load

function renderOnboarding() {
  const index = { welcome: 1, signin: 2, consent: 3, device: 3 }[onboardStep] || 1;
  return (
    `<section class="setup-card">${MARK}` +
    `<p class="eyebrow">${tx("onboarding.step", { current: index, total: 3 })}</p>` +
    `<h1>${tx("onboarding.welcome.title")}</h1><p class="lede">${tx("onboarding.welcome.lede")}</p>` +
    `<button type="button" class="btn btn-primary btn-lg" data-go="">${tx("onboarding.device.done.open")}</button></section>`
  );
}

// Finishing setup: the onboarded flag, then the Home view.
function finishInterimSetup() {
  onboardStep = null;
  store.set("brenvo.onboarded", true);
  setView("home");
}

function trackEnroll() {}

async function loadAutostart() {}

function attachSetupHandlers() {}
