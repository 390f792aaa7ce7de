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

// One-time notes about this desktop: the member of the dashboard that says one is due, its text, and the
// command that tells the application it was read.
const NOTES = [
  { id: "tray", due: "trayNoticeDue", text: "trayNote", seen: "tray_notice_seen" },
  { id: "keyring", due: "keyringNoticeDue", text: "keyringNote", seen: "keyring_notice_seen" },
];

// Closed on this page for good, even while the application's dashboard still says the note is due.
const closedNotes = new Set();

const noteDue = (note) => session()[note.due] === true && !closedNotes.has(note.id);

function notesMarkup() {
  return NOTES.filter(noteDue).map((note) =>
    `<div class="tray-note" id="${note.id}-note" role="note">${icon("info", "tray-note-icon")}<p>${html(note.text)}</p>
    <button type="button" class="tray-note-close" id="${note.id}-note-close" aria-label="${html("close")}">${icon("cross")}</button></div>`,
  ).join("");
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
      ${notesMarkup()}
      <div class="section-title"><h2>${html("statsTitle")}</h2><span class="badge" id="model-badge" hidden></span></div>
      <div class="card usage-card">${usage}</div>
      ${tipMarkup()}`;
  },
  bind() {
    for (const note of NOTES) {
      const close = $(note.id + "-note-close");
      if (!close) continue;
      close.addEventListener("click", () => {
        closedNotes.add(note.id);
        updateSession({ [note.due]: false });
        $(note.id + "-note").remove();
        fire(note.seen);
      });
    }
    // Asked once; the settings screen asks again each time it opens.
    if (knownRecognizer() === undefined) loadRecognizer().then(showBadge);
    else showBadge(knownRecognizer());
  },
};
