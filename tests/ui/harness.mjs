// Opens a page of ui/ in Debian's chromium with a scripted window.sayvo injected before the page's scripts:
// it records every call, answers per test, and can emit events.
import { chromium } from "playwright-core";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const uiDir = path.resolve(here, "../../ui");
export const screenshotDir = path.resolve(process.env.SAYVO_SCREENSHOTS || path.join(here, "../../build/ui-screenshots"));

export async function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
}

// The fake bridge. `answers` maps a command to {value}, {error} or {pending: true} (resolved later by the test).
function installFakeBridge() {
  const listeners = new Map();
  const pending = [];
  window.__calls = [];
  window.__answers = {};
  window.__emit = (event, payload) => {
    for (const handler of listeners.get(event) || []) handler(payload);
  };
  window.__settle = (command, outcome) => {
    const index = pending.findIndex((entry) => entry.command === command);
    if (index < 0) return false;
    const [entry] = pending.splice(index, 1);
    if ("error" in outcome) entry.reject(outcome.error);
    else entry.resolve(outcome.value);
    return true;
  };
  window.sayvo = {
    invoke(command, args) {
      window.__calls.push({ command, args });
      const answer = window.__answers[command] || { value: null };
      if (answer.pending) return new Promise((resolve, reject) => pending.push({ command, resolve, reject }));
      return "error" in answer ? Promise.reject(answer.error) : Promise.resolve(answer.value);
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, []);
      listeners.get(event).push(handler);
      return () => {};
    },
  };
}

export async function openPage(browser, file, { bridge = true, answers = {}, viewport } = {}) {
  const page = await browser.newPage({ viewport: viewport || { width: 200, height: 180 } });
  if (bridge) {
    await page.addInitScript(installFakeBridge);
    await page.addInitScript((initial) => { window.__initialAnswers = initial; }, answers);
    await page.addInitScript(() => {
      const apply = () => Object.assign(window.__answers, window.__initialAnswers || {});
      apply();
    });
  }
  await page.goto("file://" + path.join(uiDir, file));
  return page;
}

export async function answer(page, command, outcome) {
  await page.evaluate(([c, o]) => { window.__answers[c] = o; }, [command, outcome]);
}

export async function calls(page) {
  return page.evaluate(() => window.__calls.map((call) => call.command));
}

export async function emit(page, event, payload) {
  await page.evaluate(([e, p]) => window.__emit(e, p), [event, payload === undefined ? null : payload]);
}

export async function screenshot(page, name) {
  mkdirSync(screenshotDir, { recursive: true });
  await page.screenshot({ path: path.join(screenshotDir, name + ".png"), omitBackground: true });
}
