// The history: every dictation, kept by the application on this computer, newest first, with what became of it.
// A dictation that went nowhere can be copied, typed again, or (while its recording is kept) recognised again.
import { errorText, invoke, isObject, refusal } from "./bridge.js";
import { $, escapeHtml, icon } from "./markup.js";
import { currentRoute, go } from "./router.js";
import { closeSheet, openSheet } from "./sheets.js";
import { session, updateSession } from "./state.js";
import { capitalized, countWord, html, locale, text } from "./texts.js";

const OUTCOMES = {
  confirmed: { label: "histConfirmed", tone: "success" },
  unconfirmed: { label: "histUnconfirmed", tone: "aqua" },
  mismatch: { label: "histMismatch", tone: "gold" },
  not_typed: { label: "histNotTyped", tone: "danger" },
  recognition_failed: { label: "histNotRecognized", tone: "danger" },
};

// The application waits this long before typing, so the user can click into the window the text is for.
const RETYPE_DELAY_S = 3;
const FLASH_MS = 1400;

// The list as last loaded: null while loading, and a refusal's text when loading failed.
let entries = null;
let enabled = true;
let loadFailure = "";
let loads = 0;

// Work on an entry outlives the screen, so leaving History and coming back shows it still running. Only one
// retype at a time: each types into whatever has the focus.
let typing = null;  // { id, left } while history_retype is pending
let typingTimer = null;
const busy = new Map();  // id → "copy" | "retry" | "delete" while its call is pending
const failures = new Map();  // id → why its last action failed
let flash = null;  // { id, action } for a moment after a copy or a retype worked

const validEntry = (entry) => isObject(entry) && typeof entry.id === "string";
const entryText = (entry) => (typeof entry.text === "string" ? entry.text : "");
const findEntry = (id) => (entries || []).find((entry) => entry.id === id);

// Today's entries say how long ago ("Now", "5 minutes ago"); older ones their date and time.
function whenText(at) {
  if (typeof at !== "number" || !Number.isFinite(at)) return "";
  const then = new Date(at * 1000);
  const now = new Date();
  if (then.toDateString() === now.toDateString()) {
    const relative = new Intl.RelativeTimeFormat(locale(), { numeric: "auto" });
    const seconds = Math.max(0, (now - then) / 1000);
    if (seconds < 60) return capitalized(relative.format(0, "second"));
    if (seconds < 3600) return relative.format(-Math.floor(seconds / 60), "minute");
    return relative.format(-Math.floor(seconds / 3600), "hour");
  }
  const options = { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" };
  if (then.getFullYear() !== now.getFullYear()) options.year = "numeric";
  return new Intl.DateTimeFormat(locale(), options).format(then);
}

function durationText(ms) {
  if (typeof ms !== "number" || !Number.isFinite(ms) || ms <= 0) return "";
  const total = Math.max(1, Math.round(ms / 1000));
  if (total < 60) return text("histSeconds", { s: total });
  return text("histMinutes", { m: Math.floor(total / 60), s: String(total % 60).padStart(2, "0") });
}

// A button that waits is marked, not disabled: it keeps the focus through the redraws while its call runs.
const waiting = (disabled) => (disabled ? ' aria-disabled="true"' : "");

function actionButton(action, iconName, label, { disabled = false, className = "" } = {}) {
  return `<button type="button" class="small ${className}" data-action="${action}"${waiting(disabled)}>` +
    `${icon(iconName)}<span>${html(label)}</span></button>`;
}

function countdownMarkup() {
  const label = typing.left > 0 ? text("histTypingIn", { n: typing.left }) : text("histTypingNow");
  return `<div class="countdown" id="history-countdown" role="status"><span class="countdown-dot" aria-hidden="true"></span>
    <div class="row-text"><b>${escapeHtml(label)}</b><small>${html("histTypingHint")}</small></div></div>`;
}

function actionsMarkup(entry) {
  if (typing && typing.id === entry.id) return countdownMarkup();
  const pending = busy.get(entry.id);
  const flashed = flash && flash.id === entry.id ? flash.action : "";
  const retryable = entry.outcome === "recognition_failed" && entry.recording === true;
  const buttons = [];
  if (retryable) {
    buttons.push(actionButton("retry", "retry", pending === "retry" ? "histRetrying" : "histRetry",
      { disabled: pending !== undefined, className: "go" }));
  }
  if (entryText(entry) !== "") {
    buttons.push(actionButton("copy", flashed === "copy" ? "check" : "copy", flashed === "copy" ? "histCopied" : "histCopy",
      { disabled: pending !== undefined }));
    buttons.push(actionButton("retype", flashed === "retype" ? "check" : "keyboard",
      flashed === "retype" ? "histTyped" : "histRetype", { disabled: pending !== undefined || typing !== null }));
  }
  buttons.push(`<button type="button" class="small delete" data-action="delete" aria-label="${html("histDelete")}" ` +
    `title="${html("histDelete")}"${waiting(pending !== undefined)}>${icon("trash")}</button>`);
  return `<div class="entry-actions">${buttons.join("")}</div>`;
}

function entryMarkup(entry) {
  const outcome = OUTCOMES[entry.outcome];
  // A long line breaks between its parts, never inside one.
  const meta = [whenText(entry.at), typeof entry.app === "string" ? entry.app.trim() : "", durationText(entry.durationMs)]
    .filter((part) => part !== "")
    .map((part, index, parts) => `<span>${escapeHtml(part)}${index < parts.length - 1 ? " ·" : ""}</span>`).join(" ");
  const words = entryText(entry);
  const kept = entry.outcome === "recognition_failed" && entry.recording === true;
  const failure = failures.get(entry.id) || "";
  return `<article class="card entry" data-id="${escapeHtml(entry.id)}" data-outcome="${escapeHtml(entry.outcome)}">
    <div class="entry-head"><span class="entry-meta">${meta}</span>` +
    `${outcome ? `<span class="pill ${outcome.tone}">${html(outcome.label)}</span>` : ""}</div>
    ${words === "" ? `<p class="entry-text none">${html("histNoText")}</p>` : `<p class="entry-text">${escapeHtml(words)}</p>`}
    ${kept ? `<p class="entry-note">${icon("mic")}<span>${html("histKept")}</span></p>` : ""}
    <p class="inline-error" role="alert">${escapeHtml(failure)}</p>
    ${actionsMarkup(entry)}</article>`;
}

function bodyMarkup() {
  if (loadFailure !== "") {
    return `<div class="card empty-card"><div class="empty">${icon("history")}<p>${html("histLoadFailed")}</p>
      <small class="inline-error">${escapeHtml(loadFailure)}</small>
      <button type="button" class="small" data-action="reload">${html("histReload")}</button></div></div>`;
  }
  if (!enabled) {
    return `<div class="callout">${icon("history")}<p>${html("histOff")}</p><small>${html("histOffSub")}</small>
      <button type="button" class="primary" data-action="settings">${html("histTurnOn")}</button></div>`;
  }
  if (entries === null) return '<p class="muted">…</p>';
  if (entries.length === 0) return `<div class="card empty-card"><div class="empty">${icon("history")}<p>${html("histEmpty")}</p></div></div>`;
  return `<section class="section"><div class="section-head">
      <h2>${entries.length} ${escapeHtml(countWord(entries.length, "dictations"))}</h2>
      <button type="button" class="small" data-action="clear">${icon("trash")}<span>${html("histClearAll")}</span></button></div>
    <div class="entries">${entries.map(entryMarkup).join("")}</div></section>`;
}

// Redrawn whole on every change; the button that had the focus gets it back.
function renderBody() {
  const body = $("history-body");
  if (!body) return;
  const focused = document.activeElement && body.contains(document.activeElement)
    ? [document.activeElement.closest(".entry")?.dataset.id, document.activeElement.dataset.action] : null;
  body.innerHTML = bodyMarkup();
  if (!focused) return;
  const again = Array.from(body.querySelectorAll(`[data-action="${focused[1]}"]`))
    .find((button) => button.closest(".entry")?.dataset.id === focused[0]);
  if (again) again.focus();
}

export async function loadHistory() {
  const load = ++loads;
  try {
    const reply = await invoke("history_list");
    if (load !== loads) return;
    loadFailure = "";
    enabled = !(isObject(reply) && reply.enabled === false);
    entries = isObject(reply) && Array.isArray(reply.entries) ? reply.entries.filter(validEntry) : [];
    updateSession({ historyEnabled: enabled });
  } catch (error) {
    if (load !== loads) return;
    loadFailure = errorText(error) || text("histFailed");
  }
  renderBody();
}

// The application says the entries changed: a new dictation, or a retry that finished by itself.
export function historyChanged() {
  if (currentRoute() === "history") loadHistory();
}

function failed(id, refused) {
  failures.set(id, refused || text("histFailed"));
}

function showFlash(id, action) {
  const mine = { id, action };
  flash = mine;
  setTimeout(() => {
    if (flash !== mine) return;
    flash = null;
    renderBody();
  }, FLASH_MS);
}

// One call at a time per entry; its buttons wait for the answer.
async function run(id, action, command, args) {
  busy.set(id, action);
  failures.delete(id);
  renderBody();
  let reply;
  let refused = null;
  try {
    reply = await invoke(command, args);
  } catch (error) {
    refused = errorText(error);
  }
  busy.delete(id);
  if (refused !== null) failed(id, refused);
  return { reply, ok: refused === null };
}

async function copyEntry(entry) {
  const { ok } = await run(entry.id, "copy", "copy_text", { text: entryText(entry) });
  if (ok) showFlash(entry.id, "copy");
  renderBody();
}

async function retryEntry(entry) {
  const { reply, ok } = await run(entry.id, "retry", "history_retry", { id: entry.id });
  if (ok && validEntry(reply) && entries) entries = entries.map((each) => (each.id === entry.id ? reply : each));
  else if (ok) loadHistory();
  renderBody();
}

async function deleteEntry(entry) {
  const { ok } = await run(entry.id, "delete", "history_delete", { id: entry.id });
  if (ok && entries) entries = entries.filter((each) => each.id !== entry.id);
  renderBody();
}

// The countdown runs beside the call; the application answers once it has typed.
async function retypeEntry(entry) {
  if (typing) return;
  typing = { id: entry.id, left: RETYPE_DELAY_S };
  failures.delete(entry.id);
  renderBody();
  typingTimer = setInterval(() => {
    typing.left = Math.max(0, typing.left - 1);
    const countdown = $("history-countdown");
    if (countdown) countdown.outerHTML = countdownMarkup();
    if (typing.left === 0) clearInterval(typingTimer);
  }, 1000);
  const refused = await refusal("history_retype", { id: entry.id });
  clearInterval(typingTimer);
  typing = null;
  if (refused === null) showFlash(entry.id, "retype");
  else failed(entry.id, refused);
  renderBody();
}

function openClearSheet() {
  const sheet = openSheet(`<h2>${html("histClearTitle")}</h2><p class="sub">${html("histClearSub")}</p>
    <p class="form-error" id="clear-error" hidden></p>
    <div class="sheet-actions"><button type="button" class="ghost" id="clear-cancel">${html("cancel")}</button>
      <button type="button" class="primary danger" id="clear-confirm">${html("histClearConfirm")}</button></div>`);
  for (const close of [sheet.querySelector(".sheet-close"), $("clear-cancel")]) {
    close.addEventListener("click", () => closeSheet(sheet));
  }
  const confirm = $("clear-confirm");
  confirm.addEventListener("click", async () => {
    if (confirm.disabled) return;
    confirm.disabled = true;
    const refused = await refusal("history_clear");
    if (refused === null) {
      entries = [];
      failures.clear();
      closeSheet(sheet);
      renderBody();
      return;
    }
    confirm.disabled = false;
    const error = $("clear-error");
    if (!error) return;
    error.textContent = refused || text("histFailed");
    error.hidden = false;
  });
}

const ACTIONS = {
  copy: copyEntry, retype: retypeEntry, retry: retryEntry, delete: deleteEntry,
};

export const historyScreen = {
  name: "history",
  markup() {
    // Each visit loads afresh; the application's answer says whether history is on.
    entries = null;
    loadFailure = "";
    enabled = session().historyEnabled !== false;
    return `<h1>${html("histTitle")}</h1><p class="sub">${html("histSub")}</p>
      <div id="history-body" class="history-body">${bodyMarkup()}</div>`;
  },
  bind() {
    $("history-body").addEventListener("click", (event) => {
      const button = event.target.closest("button[data-action]");
      if (!button || button.getAttribute("aria-disabled") === "true") return;
      const action = button.dataset.action;
      if (action === "settings") go("settings");
      else if (action === "reload") loadHistory();
      else if (action === "clear") openClearSheet();
      else {
        const entry = findEntry(button.closest(".entry")?.dataset.id);
        if (entry && ACTIONS[action]) ACTIONS[action](entry);
      }
    });
    loadHistory();
  },
  // Back in view: the times read "… ago" afresh, and anything missed shows.
  visible() {
    loadHistory();
  },
};
