// The dashboard the application last reported: who is signed in, their settings, their usage. Every screen reads
// it from here, and changes it only through these calls.
const SIGNED_OUT = {
  authed: false, dictionary: [], feedbackDue: false, onboardingComplete: false, polish: true, uiLang: null,
  usageTotal: 0, user: null, version: "0.1.0",
};

let current = { ...SIGNED_OUT };

export const session = () => current;

// What the desktop and this computer say rather than the record (read when the window opens): a dashboard that
// an event carries may leave it out, and it stays as last known.
const DESKTOP_MEMBERS = [
  "startAtLogin", "trayNoticeDue", "keyringNoticeDue", "historyEnabled", "historyMaxDays", "historyMaxEntries",
];

export function setSession(next) {
  const kept = {};
  for (const member of DESKTOP_MEMBERS) if (!(member in next) && member in current) kept[member] = current[member];
  current = { ...next, ...kept };
}

// Before the application has answered, or when it could not.
export function setSignedOut() {
  current = { ...SIGNED_OUT };
}

// A change made on this page, shown at once while the application stores it.
export function updateSession(changes) {
  Object.assign(current, changes);
}
