// Routing: one screen at a time in #view, and the tab bar under the signed-in screens. A screen is
// { name, markup(), bind(element), visible?(current) }; visible runs when the window comes back into view.
import { $, icon } from "./markup.js";
import { stopPoll } from "./poll.js";
import { session } from "./state.js";
import { html } from "./texts.js";

const TABS = [
  { route: "dashboard", icon: "house", label: "tabDashboard" },
  { route: "dictionary", icon: "book", label: "tabDictionary" },
  { route: "history", icon: "history", label: "tabHistory" },
  { route: "settings", icon: "sliders", label: "tabSettings" },
];

const screens = {};
let route = "auth";
// Bumped by every render: asynchronous work started for one screen checks it before touching the page.
let generation = 0;

export function registerScreens(list) {
  for (const screen of list) screens[screen.name] = screen;
}

export const currentRoute = () => route;

// A check for work started now: true until the next render.
export function renderCheck() {
  const at = generation;
  return () => at === generation;
}

export function go(next) {
  route = next;
  render();
}

export function render() {
  stopPoll();
  generation += 1;
  const screen = screens[route] || screens.auth;
  const view = $("view");
  view.innerHTML = `<section class="screen screen-${screen.name}">${screen.markup()}</section>`;
  view.scrollTop = 0;
  screen.bind(view.firstElementChild);
  renderTabbar();
}

export function screenVisible() {
  const screen = screens[route];
  if (screen && screen.visible) screen.visible(renderCheck());
}

function renderTabbar() {
  const tabbar = $("tabbar");
  const shown = session().authed === true && route !== "auth" && route !== "onboarding";
  tabbar.hidden = !shown;
  if (!shown) {
    tabbar.innerHTML = "";
    return;
  }
  tabbar.innerHTML = TABS.map((tab) =>
    `<button type="button" class="tab${tab.route === route ? " current" : ""}" data-route="${tab.route}"` +
    `${tab.route === route ? ' aria-current="page"' : ""}>${icon(tab.icon)}<span>${html(tab.label)}</span></button>`,
  ).join("");
  for (const button of tabbar.querySelectorAll(".tab")) button.addEventListener("click", () => go(button.dataset.route));
}
