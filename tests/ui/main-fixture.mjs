// Shared set-up for the main window's page tests: dashboards, opening the page at a route, reading the screen.
import assert from "node:assert/strict";
import { answer, calls, openPage } from "./harness.mjs";

export const VIEWPORT = { width: 460, height: 800 };

export function dashboard(overrides = {}) {
  return {
    authed: true, dictionary: [], feedbackDue: false, onboardingComplete: true, polish: true, uiLang: null,
    usageTotal: 0, user: { id: "u1", email: "anna@example.com", name: "Anna Petrova" }, version: "0.1.0",
    ...overrides,
  };
}

export const signedOut = () => dashboard({ authed: false, user: null, onboardingComplete: false });

// Opens main.html with `app_state` answering `state`; every permission reads granted unless `answers` says else.
// With `clock`, the page's timers wait for page.clock.runFor; `platform` is the bridge's (see openPage).
export async function openMain(browser, state, { answers = {}, locale = "en-US", reducedMotion, clock, platform } = {}) {
  const all = {
    app_state: { value: state },
    accessibility_status: { value: true },
    microphone_status: { value: true },
    input_monitoring_status: { value: true },
    accessibility_diagnostics: { value: { issue: "ok", executablePath: "", hint: "" } },
    refresh_me: { value: state },
    list_tickets: { value: { tickets: [] } },
    ...answers,
  };
  const page = await openPage(browser, "main.html", { viewport: VIEWPORT, answers: all, locale, reducedMotion, clock, platform });
  await page.waitForFunction(() => document.querySelector("#view .screen") !== null);
  await screenSettled(page);
  return page;
}

// Waits for the screen's entrance (a 0.34 s rise): a click during it can land beside a moving control.
export const screenSettled = (page) =>
  page.evaluate(() => Promise.all(document.querySelector("#view .screen").getAnimations().map((a) => a.finished.catch(() => null))));

export const screenName = (page) =>
  page.evaluate(() => (document.querySelector("#view .screen").className.match(/screen-(\w+)/) || [])[1]);

export const onboardingStep = (page) =>
  page.evaluate(() => Number(document.querySelector(".ob-step")?.dataset.step));

export const waitForScreen = (page, name) =>
  page.waitForFunction((n) => document.querySelector(`#view .screen-${n}`) !== null, name, { timeout: 5000 });

export const waitForStep = (page, step) =>
  page.waitForFunction((s) => document.querySelector(`.ob-step[data-step="${s}"]`) !== null, step, { timeout: 5000 });

export const textOf = (page, selector) => page.locator(selector).innerText();

// The arguments of every call to one command, in order.
export const argsOf = (page, command) =>
  page.evaluate((c) => window.__calls.filter((call) => call.command === c).map((call) => call.args), command);

export const countOf = async (page, command) => (await calls(page)).filter((c) => c === command).length;

export { answer, calls };

// Waits until the page has called `command` `n` times in all.
export const waitForCalls = (page, command, n) =>
  page.waitForFunction(([c, count]) => window.__calls.filter((call) => call.command === c).length >= count, [command, n]);

// One task's turn in the page: what the fake bridge's answers set going (promise chains, no timers) has run.
export const flush = (page) =>
  page.evaluate(() => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  }));

// Closes the page after checking that nothing went wrong inside it (script errors, refused by the policy).
export async function finish(page) {
  assert.deepEqual(page.problems, [], "page errors");
  await page.close();
}
