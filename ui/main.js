// The main window: sign-in, onboarding, overview, dictionary, history, settings and support. It talks to the
// application only through window.sayvo (bridge.js); without it (a plain browser) every command answers from a
// sample dashboard.
import { announceShown, fire, invoke, isObject, listen } from "./bridge.js";
import { maybeFeedback } from "./feedback.js";
import { $ } from "./markup.js";
import { currentRoute, go, registerScreens, render, screenVisible } from "./router.js";
import { dictionaryScreen } from "./screen-dictionary.js";
import { historyChanged, historyScreen } from "./screen-history.js";
import { goOnboarding, keyHeld, onboardingScreen } from "./screen-onboarding.js";
import { overviewScreen } from "./screen-overview.js";
import { settingsScreen } from "./screen-settings.js";
import { goAfterSignIn, goSignIn, signInScreen } from "./screen-signin.js";
import { session, setSession, setSignedOut } from "./state.js";
import { setLanguage } from "./texts.js";

registerScreens([signInScreen, onboardingScreen, overviewScreen, dictionaryScreen, historyScreen, settingsScreen]);

// ---------------------------------------------------------------------------------------------------------------
// Events from the application.
function onSessionChanged(payload) {
  if (!isObject(payload)) return;
  setSession(payload);
  if (payload.authed !== true) goSignIn("login");
  else if (currentRoute() === "auth") goAfterSignIn();
  else render();
}

function onUsageUpdated(payload) {
  if (!isObject(payload)) return;
  setSession(payload);
  if (currentRoute() === "dashboard") render();
}

function onVisible() {
  if (document.visibilityState === "visible") screenVisible();
}

// ---------------------------------------------------------------------------------------------------------------
// Start-up checks for a returning user.
const MIC_CONFIRM_EVERY_MS = 300;
const MIC_CONFIRM_WITHIN_MS = 2500;

// The microphone often reads silent right after a reinstall; give it 2.5 s before asking the user to fix it.
function confirmMicrophone() {
  const deadline = Date.now() + MIC_CONFIRM_WITHIN_MS;
  const attempt = async () => {
    let confirmed;
    try {
      confirmed = (await invoke("microphone_status")) === true;
    } catch {
      confirmed = true;
    }
    if (confirmed) return;
    if (Date.now() >= deadline) {
      if (currentRoute() === "dashboard") goOnboarding("microphone");
      return;
    }
    setTimeout(attempt, MIC_CONFIRM_EVERY_MS);
  };
  attempt();
}

function checkSession() {
  invoke("refresh_me").then((reply) => {
    if (!isObject(reply)) return;
    setSession(reply);
    if (reply.authed !== true) goSignIn("login");
    else if (currentRoute() === "dashboard") render();
  }, () => null);
}

function systemLanguage() {
  const language = String(navigator.language || "").toLowerCase();
  return language.slice(0, 2) === "ru" ? "ru" : "en";
}

async function start() {
  $("btn-close").addEventListener("click", () => fire("win_hide"));
  $("btn-min").addEventListener("click", () => fire("win_minimize"));
  document.addEventListener("visibilitychange", onVisible);
  listen("session-changed", onSessionChanged);
  listen("usage-updated", onUsageUpdated);
  listen("history-changed", historyChanged);
  listen("ptt-start", () => keyHeld(true));
  listen("ptt-stop", () => keyHeld(false));

  try {
    const reply = await invoke("app_state");
    if (isObject(reply)) setSession(reply);
    else setSignedOut();
  } catch {
    setSignedOut();
  }
  setLanguage(systemLanguage());

  if (session().authed !== true) {
    goSignIn("register");
    return;
  }
  if (session().onboardingComplete !== true) {
    goOnboarding("welcome");
    return;
  }
  let accessible;
  try {
    accessible = (await invoke("accessibility_status")) !== false;
  } catch {
    accessible = true;
  }
  if (!accessible) {
    goOnboarding("accessibility");
    return;
  }
  go("dashboard");
  maybeFeedback();
  confirmMicrophone();
  checkSession();
}

document.addEventListener("visibilitychange", () => { if (document.visibilityState === "visible") announceShown(); });
start().finally(announceShown);
