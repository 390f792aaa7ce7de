// Opens a page of ui/ in Debian's chromium with a scripted window.sayvo injected before the page's scripts:
// it records every call, answers per test, and can emit events.
import { chromium } from "playwright-core";
import { mkdirSync, readFileSync } from "node:fs";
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

// The pages are served the way the application serves them: from their own origin, under the same
// Content-Security-Policy, so an inline handler or a foreign script fails here as it would in the window.
const origin = "http://sayvo.test/";
const contentSecurityPolicy = readFileSync(
  path.join(uiDir, "..", "src", "platform", "linux", "content-security-policy.txt"), "utf8")
  .trim().replace("{service}", "http://127.0.0.1:47631");
const contentTypes = { html: "text/html", js: "text/javascript", css: "text/css", svg: "image/svg+xml" };

async function servePages(page) {
  await page.route(origin + "**", async (route) => {
    const name = new URL(route.request().url()).pathname.slice(1);
    let body;
    try {
      body = readFileSync(path.join(uiDir, path.basename(name)));
    } catch {
      return route.fulfill({ status: 404, body: "not found" });
    }
    const type = contentTypes[name.split(".").pop()] || "application/octet-stream";
    await route.fulfill({ status: 200, body, headers: { "Content-Type": type, "Content-Security-Policy": contentSecurityPolicy } });
  });
}

// The page's time when it runs on playwright's clock.
const CLOCK_START = new Date("2026-03-05T12:00:00Z");

// Options: bridge (inject the fake window.sayvo), platform (the bridge's `platform` member; null leaves it out),
// answers (per command), viewport, locale (the system language),
// reducedMotion ("reduce" or "no-preference"), clock (the page's timers, dates and animation frames stand still
// until the test moves them with page.clock.runFor; CSS animations run as usual).
export async function openPage(browser, file,
  { bridge = true, platform = "macos", answers = {}, viewport, locale = "en-US", reducedMotion, clock = false } = {}) {
  // The clock's time is UTC, and so is the zone that dates are written in.
  const context = await browser.newContext({
    viewport: viewport || { width: 200, height: 180 }, locale, timezoneId: "UTC", reducedMotion: reducedMotion || "no-preference",
  });
  const page = await context.newPage();
  page.on("close", () => context.close().catch(() => {}));
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  page.on("console", (message) => { if (message.type() === "error") problems.push(message.text()); });
  page.problems = problems;
  await servePages(page);
  if (bridge) {
    await page.addInitScript(installFakeBridge);
    await page.addInitScript((initial) => { Object.assign(window.__answers, initial); }, answers);
    if (platform !== null) await page.addInitScript((name) => { window.sayvo.platform = name; }, platform);
  }
  if (clock) {
    // Installed a minute early: the clock runs until paused, and pausing may only move it forward.
    await page.clock.install({ time: CLOCK_START.getTime() - 60_000 });
    await page.clock.pauseAt(CLOCK_START);
  }
  await page.goto(origin + file);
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

// Waits for every animation and transition that ends to end (endless ones go on): a picture then shows the page
// at rest instead of halfway through a change.
export const animationsDone = (page) =>
  page.evaluate(() => Promise.all(document.getAnimations()
    .filter((animation) => animation.playState !== "paused" && animation.effect
      && animation.effect.getComputedTiming().endTime !== Infinity)
    .map((animation) => animation.finished.catch(() => null))));

export async function screenshot(page, name) {
  await animationsDone(page);
  mkdirSync(screenshotDir, { recursive: true });
  await page.screenshot({ path: path.join(screenshotDir, name + ".png"), omitBackground: true });
}
