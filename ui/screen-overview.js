// The overview: a greeting and how many dictations the user has made.
import { fire } from "./bridge.js";
import { $, escapeHtml, icon, keyCap } from "./markup.js";
import { knownRecognizer, loadRecognizer, recognizerBadge } from "./recognizer.js";
import { session, updateSession } from "./state.js";
import { countWord, html, locale } from "./texts.js";
import { keyName } from "./trigger-key.js";

// Also the welcome step of onboarding.
export function tipMarkup() {
  return `<p class="tip">${icon("bolt", "tip-icon")}<span>${html("tipText", null, { key: keyCap(keyName()) })}</span></p>`;
}

// Closed on this page for good, even while the application's dashboard still says the note is due.
let trayNoteClosed = false;

function trayNoteMarkup() {
  if (session().trayNoticeDue !== true || trayNoteClosed) return "";
  return `<div class="tray-note" id="tray-note" role="note">${icon("info", "tray-note-icon")}<p>${html("trayNote")}</p>
    <button type="button" class="tray-note-close" id="tray-note-close" aria-label="${html("close")}">${icon("cross")}</button></div>`;
}

function showBadge(info) {
  const badge = $("model-badge");
  if (!badge) return;
  const label = recognizerBadge(info);
  badge.textContent = label;
  badge.hidden = label === "";
}

export const overviewScreen = {
  name: "dashboard",
  markup() {
    const { user, usageTotal } = session();
    const name = user && typeof user.name === "string" ? user.name.trim() : "";
    const first = name === "" ? "" : name.split(/\s+/)[0];
    const greeting = first === "" ? html("greetNoName") : html("greet", { name: first });
    const total = Number(usageTotal) || 0;
    const usage = total === 0
      ? `<div class="usage-empty">${icon("mic", "usage-mic")}<p>${html("statEmpty", { key: keyName() })}</p></div>`
      : `<div class="usage-count"><span class="usage-number">${escapeHtml(total.toLocaleString(locale()))}</span>` +
        `<span class="usage-noun">${escapeHtml(countWord(total, "transcriptions"))}</span></div>`;
    return `<h1 class="greeting">${greeting} <span class="wave" aria-hidden="true">👋</span></h1>
      ${trayNoteMarkup()}
      <div class="section-title"><h2>${html("statsTitle")}</h2><span class="badge" id="model-badge" hidden></span></div>
      <div class="card usage-card">${usage}</div>
      ${tipMarkup()}`;
  },
  bind() {
    const close = $("tray-note-close");
    if (close) {
      close.addEventListener("click", () => {
        trayNoteClosed = true;
        updateSession({ trayNoticeDue: false });
        $("tray-note").remove();
        fire("tray_notice_seen");
      });
    }
    // Asked once; the settings screen asks again each time it opens.
    if (knownRecognizer() === undefined) loadRecognizer().then(showBadge);
    else showBadge(knownRecognizer());
  },
};
