// The overview: a greeting and how many dictations the user has made.
import { escapeHtml, icon, keyCap } from "./markup.js";
import { session } from "./state.js";
import { countWord, html, locale } from "./texts.js";

// Also the welcome step of onboarding.
export function tipMarkup() {
  return `<p class="tip">${icon("bolt", "tip-icon")}<span>${html("tipText", null, { key: keyCap("⌥") })}</span></p>`;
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
      ? `<div class="usage-empty">${icon("mic", "usage-mic")}<p>${html("statEmpty")}</p></div>`
      : `<div class="usage-count"><span class="usage-number">${escapeHtml(total.toLocaleString(locale()))}</span>` +
        `<span class="usage-noun">${escapeHtml(countWord(total, "transcriptions"))}</span></div>`;
    return `<h1 class="greeting">${greeting} <span class="wave" aria-hidden="true">👋</span></h1>
      <div class="section-title"><h2>${html("statsTitle")}</h2><span class="badge">RU + EN</span></div>
      <div class="card usage-card">${usage}</div>
      ${tipMarkup()}`;
  },
  bind() {},
};
