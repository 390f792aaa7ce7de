// The push-to-talk key: which one the user holds, its name in the texts, and the choice between the keys.
import { onLinux, refusal } from "./bridge.js";
import { $, escapeHtml } from "./markup.js";
import { session, updateSession } from "./state.js";
import { capitalized, html, text } from "./texts.js";

const KEY_NAMES = { alt: "keyAlt", right_alt: "keyRightAlt", right_ctrl: "keyRightCtrl", ctrl_alt: "keyCtrlAlt" };

// Either Alt unless the application says another one.
export function triggerKey() {
  const key = session().triggerKey;
  return typeof key === "string" && Object.prototype.hasOwnProperty.call(KEY_NAMES, key) ? key : "alt";
}

// The designed macOS texts name ⌥ whatever the setting says.
export function keyName(key = triggerKey()) {
  return onLinux ? text(KEY_NAMES[key]) : "⌥";
}

export function keyChoiceMarkup() {
  const current = triggerKey();
  const options = Object.keys(KEY_NAMES).map((key) =>
    `<button type="button" role="radio" data-key="${key}" class="${key === current ? "current" : ""}" ` +
    `aria-checked="${key === current}">${escapeHtml(capitalized(keyName(key)))}</button>`).join("");
  return `<div class="segmented keys" id="key-choice" role="radiogroup" aria-label="${html("setTriggerKey")}">${options}</div>
    <p class="inline-error" id="key-error" role="alert"></p>`;
}

// Only the newest choice's answer moves the selection, so a slow answer to an earlier click cannot undo a later one.
let choices = 0;

// The choice shows at once; a refusal puts back the key the application still has and says why. `chosen` runs
// once the application has taken the new key.
export function bindKeyChoice(chosen) {
  const group = $("key-choice");
  const error = $("key-error");
  const buttons = Array.from(group.querySelectorAll("button"));
  const select = (key) => {
    for (const button of buttons) {
      button.classList.toggle("current", button.dataset.key === key);
      button.setAttribute("aria-checked", String(button.dataset.key === key));
    }
  };
  for (const button of buttons) {
    button.addEventListener("click", async () => {
      const key = button.dataset.key;
      if (button.getAttribute("aria-checked") === "true") return;
      const choice = ++choices;
      select(key);
      error.textContent = "";
      const refused = await refusal("set_trigger_key", { key });
      if (refused === null) updateSession({ triggerKey: key });
      if (choice !== choices || !group.isConnected) return;
      if (refused === null) {
        chosen(key);
        return;
      }
      select(triggerKey());
      error.textContent = refused;
    });
  }
}
