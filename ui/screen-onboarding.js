// Onboarding: six steps that explain and request the permissions, then let the user try a dictation. Steps are
// addressed by name; the kicker counts them in order. macOS has a step for its trust in downloaded apps; Linux has
// none, and instead of Input Monitoring lets the user choose the push-to-talk key and check it.
import { fire, invoke, isObject, onLinux } from "./bridge.js";
import { $, escapeHtml, focusLater, icon } from "./markup.js";
import { diagnostics, statusOf } from "./permissions.js";
import { startPoll, stopPoll } from "./poll.js";
import { go, renderCheck } from "./router.js";
import { tipMarkup } from "./screen-overview.js";
import { setSession } from "./state.js";
import { html, text } from "./texts.js";
import { bindKeyChoice, keyChoiceMarkup, keyName } from "./trigger-key.js";

let stepName = "welcome";

export function goOnboarding(name) {
  stepName = name;
  go("onboarding");
}

function statusBoxMarkup(iconName) {
  return `<div id="ob-status" class="status-box" data-state="unknown">${icon(iconName)}<span>…</span></div>`;
}

function setStatusBox(state, label) {
  const box = $("ob-status");
  if (!box) return;
  box.dataset.state = state;
  box.querySelector("span").textContent = label;
}

const showGranted = (granted) => setStatusBox(granted ? "granted" : "needed", text(granted ? "obGranted" : "obNeed"));

// On Linux the box says whether the accessibility bus is on; the hint above already says how to turn it on, so a
// warning is left for what that does not cover. The native hint is written for another desktop.
function linuxAccessibilityWarning(granted, report) {
  if (!report) return "";
  if (report.issue === "wayland") return text("accWaylandHint");
  if (report.issue === "needs_grant" && granted) return text("accBusHint");
  return "";
}

async function checkAccessibilityStep(current) {
  const granted = await statusOf("accessibility_status");
  const report = await diagnostics();
  if (!current()) return;
  if (onLinux) {
    setStatusBox(granted ? "granted" : "needed", text(granted ? "obAccOn" : "obAccOff"));
    const turnOn = $("ob-turn-on");
    if (turnOn) turnOn.hidden = granted;
  } else {
    showGranted(granted);
  }
  const warning = $("ob-warning");
  if (!warning) return;
  let hint = report && typeof report.hint === "string" && !granted ? report.hint : "";
  if (onLinux) hint = linuxAccessibilityWarning(granted, report);
  warning.hidden = hint === "";
  warning.textContent = hint;
}

async function checkMicrophoneStep(current) {
  const granted = await statusOf("microphone_status");
  if (current()) showGranted(granted);
}

// The key step: the cap of the chosen key lights while the application reports it held.
function showKeyCheck(state) {
  const cap = $("key-cap");
  if (!cap) return;
  const key = keyName();
  cap.textContent = key;
  cap.classList.toggle("down", state === "down");
  if (state !== "up") cap.classList.toggle("worked", state === "down");
  if (state === "waiting") setStatusBox("waiting", text("obKeyPress", { key }));
  else if (state === "down") setStatusBox("granted", text("obKeyWorks", { key }));
}

// "ptt-start" and "ptt-stop" from the application; only the key step shows them.
export function keyHeld(down) {
  showKeyCheck(down ? "down" : "up");
}

// Runs after the step has been painted, so the system prompt never appears over a blank window.
function afterPaint(callback) {
  requestAnimationFrame(() => requestAnimationFrame(callback));
}

// enter() runs when the step is shown; visible(current) when the window comes back from the system settings. A
// step with `only` belongs to that platform alone.
const ALL_STEPS = [
  {
    name: "welcome", title: "obWelcome", sub: "obWelcomeSub",
    body: () => `<div class="card">${tipMarkup()}</div>`,
  },
  {
    name: "trust", title: "obTrustTitle", sub: "obTrustSub", only: "macos",
    body: () => `<ol class="numbered"><li>${html("obTrust1")}</li><li>${html("obTrust2")}</li>` +
      `<li><code>xattr -cr /Applications/Sayvo.app</code></li></ol>`,
  },
  {
    name: "accessibility", title: "obAccTitle", sub: "obAccSub", only: "macos",
    body: () => `<p class="hint">${html("obAccHint")}</p>${statusBoxMarkup("shield")}
      <button type="button" class="ghost" id="ob-open-settings">${html("obOpenSettings")}</button>
      <div id="ob-warning" class="warning" hidden></div>`,
    enter() {
      $("ob-open-settings").addEventListener("click", () => fire("open_accessibility_settings"));
      const current = renderCheck();
      fire("request_accessibility_trust").then(() => {
        if (current()) startPoll(checkAccessibilityStep);
      });
    },
    visible: checkAccessibilityStep,
  },
  // Turning the accessibility bus on is the user's choice here: no system dialog asks for it.
  {
    name: "accessibility", title: "obAccTitle", sub: "obAccSub", only: "linux",
    body: () => `<p class="hint">${html("obAccHint")}</p>${statusBoxMarkup("shield")}
      <button type="button" class="ghost" id="ob-turn-on">${html("obAccTurnOn")}</button>
      <div id="ob-warning" class="warning" hidden></div>`,
    enter() {
      const current = renderCheck();
      $("ob-turn-on").addEventListener("click", () => {
        fire("request_accessibility_trust").then(() => {
          if (current()) startPoll(checkAccessibilityStep);
        });
      });
      startPoll(checkAccessibilityStep);
    },
    visible: checkAccessibilityStep,
  },
  {
    name: "microphone", title: "obMicTitle", sub: "obMicSub",
    body: () => `<p class="hint">${html("obMicHint")}</p>${statusBoxMarkup("mic")}
      <button type="button" class="ghost" id="ob-open-settings">${html("obOpenSettings")}</button>`,
    enter() {
      $("ob-open-settings").addEventListener("click", () => fire("open_microphone_settings"));
      const current = renderCheck();
      afterPaint(() => { if (current()) fire("prepare_microphone_access"); });
      startPoll(checkMicrophoneStep);
    },
    visible(current) {
      fire("prepare_microphone_access");
      return checkMicrophoneStep(current);
    },
  },
  {
    name: "key", title: "obKeyTitle", sub: "obKeySub", only: "linux",
    body: () => `${keyChoiceMarkup()}
      <div class="key-check"><kbd class="keycap big" id="key-cap">${escapeHtml(keyName())}</kbd></div>
      <div id="ob-status" class="status-box" data-state="waiting">${icon("keyboard")}<span>${html("obKeyPress", { key: keyName() })}</span></div>`,
    enter() {
      bindKeyChoice(() => showKeyCheck("waiting"));
    },
  },
  {
    name: "try", title: "obTryTitle", sub: "obTrySub",
    body: () => `<textarea id="ob-try" class="try-box" rows="4" placeholder="${html("obTryPh")}"></textarea>`,
  },
  {
    name: "done", title: "obDoneTitle", sub: "obDoneSub",
    body: () => `<div class="done-badge" aria-hidden="true">${icon("check")}</div>`,
  },
];

const STEPS = ALL_STEPS.filter((step) => !step.only || step.only === (onLinux ? "linux" : "macos"));

// An unknown name shows the first step.
function currentIndex() {
  return Math.max(0, STEPS.findIndex((step) => step.name === stepName));
}

async function finishOnboarding() {
  stopPoll();
  try {
    const reply = await invoke("complete_onboarding");
    if (isObject(reply)) setSession(reply);
  } catch {
    // The flag stays unset in the store; the next start shows onboarding again.
  }
  go("dashboard");
}

export const onboardingScreen = {
  name: "onboarding",
  markup() {
    const index = currentIndex();
    const step = STEPS[index];
    const last = index === STEPS.length - 1;
    let dots = "";
    for (let i = 0; i < STEPS.length; i += 1) dots += `<i class="${i === index ? "current" : ""}"></i>`;
    // No way back to the welcome, nor from the end.
    const back = index > 0 && !last ? `<button type="button" class="ghost" id="ob-back">${html("obBack")}</button>` : "";
    return `<div class="ob-dots" aria-hidden="true">${dots}</div>
      <div class="ob-step" data-step="${index}" data-name="${step.name}">
        <p class="kicker">${html("obStep", { n: index + 1, total: STEPS.length })}</p>
        <h1>${html(step.title)}</h1>
        <p class="sub">${html(step.sub, { key: keyName() })}</p>
        ${step.body()}
      </div>
      <div class="ob-actions">${back}
        <button type="button" class="primary" id="ob-next">${html(last ? "obStart" : "obNext")}</button></div>`;
  },
  bind() {
    const index = currentIndex();
    const back = $("ob-back");
    if (back) back.addEventListener("click", () => goOnboarding(STEPS[index - 1].name));
    $("ob-next").addEventListener("click", () => {
      if (index < STEPS.length - 1) goOnboarding(STEPS[index + 1].name);
      else finishOnboarding();
    });
    if (STEPS[index].enter) STEPS[index].enter();
    // Keyboard users go on with Enter; the step's own controls are a Tab away.
    focusLater($("ob-next"), 0);
  },
  visible(current) {
    const step = STEPS[currentIndex()];
    if (step.visible) step.visible(current);
  },
};
