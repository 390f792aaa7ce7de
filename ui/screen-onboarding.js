// Onboarding: six steps that explain and request the permissions, then let the user try a dictation. Steps are
// addressed by name; the kicker counts them in order.
import { fire, invoke, isObject } from "./bridge.js";
import { $, focusLater, icon } from "./markup.js";
import { diagnostics, statusOf } from "./permissions.js";
import { startPoll, stopPoll } from "./poll.js";
import { go, renderCheck } from "./router.js";
import { tipMarkup } from "./screen-overview.js";
import { setSession } from "./state.js";
import { html, text } from "./texts.js";

let stepName = "welcome";

export function goOnboarding(name) {
  stepName = name;
  go("onboarding");
}

function statusBoxMarkup(iconName) {
  return `<div id="ob-status" class="status-box" data-state="unknown">${icon(iconName)}<span>…</span></div>`;
}

function setStatusBox(granted) {
  const box = $("ob-status");
  if (!box) return;
  box.dataset.state = granted ? "granted" : "needed";
  box.querySelector("span").textContent = text(granted ? "obGranted" : "obNeed");
}

async function checkAccessibilityStep(current) {
  const granted = await statusOf("accessibility_status");
  const report = await diagnostics();
  if (!current()) return;
  setStatusBox(granted);
  const warning = $("ob-warning");
  if (!warning) return;
  const hint = report && typeof report.hint === "string" ? report.hint : "";
  warning.hidden = granted || hint === "";
  warning.textContent = warning.hidden ? "" : hint;
}

async function checkMicrophoneStep(current) {
  const granted = await statusOf("microphone_status");
  if (current()) setStatusBox(granted);
}

// Runs after the step has been painted, so the system prompt never appears over a blank window.
function afterPaint(callback) {
  requestAnimationFrame(() => requestAnimationFrame(callback));
}

// enter() runs when the step is shown; visible(current) when the window comes back from the system settings.
const STEPS = [
  {
    name: "welcome", title: "obWelcome", sub: "obWelcomeSub",
    body: () => `<div class="card">${tipMarkup()}</div>`,
  },
  {
    name: "trust", title: "obTrustTitle", sub: "obTrustSub",
    body: () => `<ol class="numbered"><li>${html("obTrust1")}</li><li>${html("obTrust2")}</li>` +
      `<li><code>xattr -cr /Applications/Sayvo.app</code></li></ol>`,
  },
  {
    name: "accessibility", title: "obAccTitle", sub: "obAccSub",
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
    name: "try", title: "obTryTitle", sub: "obTrySub",
    body: () => `<textarea id="ob-try" class="try-box" rows="4" placeholder="${html("obTryPh")}"></textarea>`,
  },
  {
    name: "done", title: "obDoneTitle", sub: "obDoneSub",
    body: () => `<div class="done-badge" aria-hidden="true">${icon("check")}</div>`,
  },
];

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
        <p class="sub">${html(step.sub)}</p>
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
