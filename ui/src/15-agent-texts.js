// ---- The agent's texts -----------------------------------------------------------------
// The agent writes its refusals and messages in English. Each of its fixed texts that the
// page can show has a catalogue text of its own, found by the agent's exact wording; a text
// with a code or a detail in it is found by its fixed parts, and that part is kept as it
// came. Any other text (one of the host, already in the page's language, or one that this
// page does not know) is shown as it comes.

const AGENT_TEXTS = new Map([
  ["Sign in to see this device", "agentText.signInForDevice"],
  ["Sign in to manage this device", "agentText.signInToManage"],
  ["This computer is not registered with the account yet", "agentText.notRegistered"],
  ["This computer is already signed in. Sign out first.", "agentText.alreadySignedIn"],
  ["Sign in before registering this computer", "agentText.signInToRegister"],
  ["This computer is already registered", "agentText.alreadyRegistered"],
  ["Allow the hardware identifiers to register this computer.", "agentText.consentNeeded"],
  [
    "Without the hardware identifiers this computer cannot be registered. You can review the permission and allow it at any time.",
    "agentText.consentRefused",
  ],
  [
    "The permission text has changed since it was shown (text_sha256 does not match). Load it again and answer the current text.",
    "agentText.consentChanged",
  ],
  [
    "This computer's hardware is already registered to another account. Remove it there, or ask for help on the web.",
    "agentText.hardwareInUse",
  ],
  ["Your account has reached its device limit. Verify your identity on the web to add more.", "agentText.deviceLimit"],
  ["The device to replace could not be confirmed. Register this computer as a new device instead.", "agentText.replaceNotConfirmed"],
  ["The registration was not found on the network. Try again.", "agentText.registrationNotFound"],
  ["Your sign-in has expired. Sign in again.", "onboarding.device.errors.signinExpired"],
  ["The network did not answer. Try again in a moment.", "onboarding.device.errors.noAnswer"],
  ["This device's key has changed. Sign in again.", "onboarding.device.errors.keyChanged"],
  ["The network did not recognise this device.", "agentText.deviceNotRecognised"],
  ["This agent version can no longer connect to the network.", "agentText.versionTooOld"],
  ["The network suspended this device.", "agentText.deviceSuspended"],
  ["The network paused this device itself; it cannot be resumed from here", "agentText.pausedByNetwork"],
  ["Enter the recovery code", "agentText.recoveryCodeEmpty"],
  ["That recovery code is too long", "agentText.recoveryCodeTooLong"],
  ["That recovery code was not recognised. Check it and try again.", "agentText.recoveryCodeUnknown"],
  ["Sign in before signing a recovery", "agentText.recoverySignInFirst"],
  ["Only a registered device can sign a recovery", "agentText.recoveryNotRegistered"],
  ["This device signed the recovery. Finish it on the web.", "agentText.recoverySigned"],
  ["Sign in before repairing the device identity", "agentText.repairSignInFirst"],
  ["Sign in to see an estimate", "agentText.estimateSignInFirst"],
  ["Sign in to see your earnings", "agentText.earningsSignInFirst"],
  ["Sign in to see your payout account", "agentText.walletsSignInFirst"],
  ["The agent is busy: too many connections are open", "agentText.busy"],
  ["The access token is missing or wrong", "agentText.tokenRefused"],
]);

// The texts with a part of their own: the pattern, its key, and the value its part fills.
const AGENT_PATTERNS = Object.freeze([
  [/^Registration was refused by the network \((.*)\)\.$/s, "agentText.registrationRefused", "code"],
  [/^The network reported an error \((.*)\)\.$/s, "agentText.networkError", "code"],
  [/^The agent could not save its state: (.*)$/s, "agentText.notSaved", "detail"],
  [/^Invalid settings: (.*)$/s, "agentText.settingsRefused", "detail"],
]);

// A text from outside in the page's language where it is one of the agent's; plain text.
function agentText(v) {
  if (v === null || v === undefined) return "";
  const text = String(v);
  const key = AGENT_TEXTS.get(text);
  if (key !== undefined) return I18N.t(key);
  for (const [pattern, patternKey, name] of AGENT_PATTERNS) {
    const m = pattern.exec(text);
    if (m) return I18N.t(patternKey, { [name]: m[1] });
  }
  return text;
}
