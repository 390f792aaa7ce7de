// How much the history keeps: two choices in Settings, days and entries. A choice shows at once; a refusal puts
// back what the application still has and says why, and only the newest click's answer touches the choices.
import { refusal } from "./bridge.js";
import { $, escapeHtml } from "./markup.js";
import { session, updateSession } from "./state.js";
import { countWord, html, locale, text } from "./texts.js";

const DAY_CHOICES = [7, 30, 90, 365];
const ENTRY_CHOICES = [100, 500, 1000, 5000];

// The application's limits; an older application's dashboard has none, and keeps 30 days and 500 entries.
const storedDays = () => (Number.isInteger(session().historyMaxDays) ? session().historyMaxDays : 30);
const storedEntries = () => (Number.isInteger(session().historyMaxEntries) ? session().historyMaxEntries : 500);

const daysLabel = (days) => (days === 365 ? text("histYear") : `${days} ${countWord(days, "days")}`);
const entriesLabel = (entries) => entries.toLocaleString(locale());

function choiceMarkup(id, label, choices, current, name) {
  const buttons = choices.map((value) =>
    `<button type="button" role="radio" data-value="${value}" class="${value === current ? "current" : ""}" ` +
    `aria-checked="${value === current}">${escapeHtml(name(value))}</button>`).join("");
  return `<div class="limit-choice"><small>${html(label)}</small>
    <div class="segmented limits" id="${id}" role="radiogroup" aria-label="${html(label)}">${buttons}</div></div>`;
}

export function historyLimitsMarkup(hidden) {
  return `<div class="row stacked" id="history-limits"${hidden ? " hidden" : ""}>
      ${choiceMarkup("history-days", "histKeepFor", DAY_CHOICES, storedDays(), daysLabel)}
      ${choiceMarkup("history-entries", "histKeepAtMost", ENTRY_CHOICES, storedEntries(), entriesLabel)}
      <p class="inline-error" id="history-limits-error" role="alert"></p></div>`;
}

function select(group, value) {
  for (const button of group.querySelectorAll("button")) {
    const chosen = Number(button.dataset.value) === value;
    button.classList.toggle("current", chosen);
    button.setAttribute("aria-checked", String(chosen));
  }
}

// The group's chosen value, or the application's when none of the choices is it.
function shown(group, stored) {
  const chosen = group.querySelector('button[aria-checked="true"]');
  return chosen ? Number(chosen.dataset.value) : stored();
}

let clicks = 0;

export function bindHistoryLimits() {
  const days = $("history-days");
  const entries = $("history-entries");
  const error = $("history-limits-error");
  if (!days || !entries) return;
  const bind = (group) => {
    for (const button of group.querySelectorAll("button")) {
      button.addEventListener("click", async () => {
        if (button.getAttribute("aria-checked") === "true") return;
        const click = ++clicks;
        const value = Number(button.dataset.value);
        select(group, value);
        // Both as shown: a choice in the other group may still wait for its answer.
        const limits = { maxDays: shown(days, storedDays), maxEntries: shown(entries, storedEntries) };
        error.textContent = "";
        const refused = await refusal("set_history_limits", limits);
        if (refused === null) updateSession({ historyMaxDays: limits.maxDays, historyMaxEntries: limits.maxEntries });
        if (click !== clicks || refused === null || !group.isConnected) return;
        select(days, storedDays());
        select(entries, storedEntries());
        error.textContent = refused;
      });
    }
  };
  bind(days);
  bind(entries);
}
