// The history screen: entries and their outcomes, the actions on an entry and their failures, clearing, the
// application's change events, and history turned off (with the settings switch that does it).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { emit, launch, screenshot } from "./harness.mjs";
import {
  answer, argsOf, countOf, dashboard, flush, openMain, screenName, screenSettled, textOf, waitForScreen, finish,
} from "./main-fixture.mjs";

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

// The page's clock reads 2026-03-05 12:00 UTC.
const NOW = Date.UTC(2026, 2, 5, 12) / 1000;
const ENTRIES = [
  { id: "e1", at: NOW - 30, durationMs: 4200, text: "Send <b>the draft</b> & notes\nto Anna", app: "Firefox",
    outcome: "confirmed", recording: false },
  { id: "e2", at: NOW - 5 * 60, durationMs: 400, text: "Check the build", app: null, outcome: "unconfirmed", recording: false },
  { id: "e3", at: NOW - 3 * 3600, durationMs: 64000, text: "Ship it on Friday", app: "Slack", outcome: "mismatch", recording: false },
  // 23:00 the day before: not today, however few hours ago.
  { id: "e4", at: NOW - 13 * 3600, durationMs: 0, text: "Call Anna", app: "  ", outcome: "not_typed", recording: false },
  { id: "e5", at: Date.UTC(2025, 11, 31, 9, 5) / 1000, durationMs: 2100, text: "", app: "Terminal",
    outcome: "recognition_failed", recording: true },
  { id: "e6", at: NOW - 2 * 86400, durationMs: 900, text: "", app: null, outcome: "recognition_failed", recording: false },
];
const list = (entries = ENTRIES, enabled = true) => ({ value: { enabled, entries } });

async function openHistory(options = {}) {
  const { entries, state, answers = {}, ...rest } = options;
  const page = await openMain(browser, state || dashboard(), {
    reducedMotion: "reduce", clock: true, answers: { history_list: list(entries), ...answers }, ...rest,
  });
  await page.click('.tab[data-route="history"]');
  await waitForScreen(page, "history");
  await screenSettled(page);
  await page.waitForFunction(() => !document.querySelector("#history-body > .muted"));
  return page;
}

const entry = (id) => `.entry[data-id="${id}"]`;
const button = (id, action) => `${entry(id)} [data-action="${action}"]`;
const actions = (page, id) => page.locator(`${entry(id)} [data-action]`).evaluateAll((all) => all.map((b) => b.dataset.action));
const errorOf = (page, id) => textOf(page, `${entry(id)} .inline-error`);
// Clicks an entry's button whose command is refused; the reason the entry then shows.
async function refusal(page, id, action) {
  await page.click(button(id, action));
  await page.waitForFunction((selector) => document.querySelector(selector).textContent !== "", `${entry(id)} .inline-error`);
  return errorOf(page, id);
}
const spaced = (value) => value.replace(/\s+/g, " ").trim();

describe("history entries", () => {
  const languages = [
    { locale: "en-US", suffix: "", count: "6 DICTATIONS",
      pills: ["Typed", "Typed, unchecked", "Text differs", "Not typed", "Not recognized", "Not recognized"],
      meta: ["Now · Firefox · 4 s", "5 minutes ago · 1 s", "3 hours ago · Slack · 1 min 04 s", "Mar 4, 11:00 PM",
        "Dec 31, 2025, 9:05 AM · Terminal · 2 s", "Mar 3, 12:00 PM · 1 s"],
      kept: "The recording is kept until it's transcribed.", noText: "No text" },
    { locale: "ru-RU", suffix: "-ru", count: "6 ДИКТОВОК",
      pills: ["Напечатано", "Не проверено", "Текст отличается", "Не напечатано", "Не распознано", "Не распознано"],
      meta: ["Сейчас · Firefox · 4 с", "5 минут назад · 1 с", "3 часа назад · Slack · 1 мин 04 с", "4 мар., 23:00",
        "31 дек. 2025 г., 9:05 · Terminal · 2 с", "3 мар., 12:00 · 1 с"],
      kept: "Запись хранится, пока её не распознают.", noText: "Текста нет" },
  ];
  const tones = ["success", "aqua", "gold", "danger", "danger", "danger"];

  for (const c of languages) {
    test(`each outcome's pill, the time, app and length, in ${c.locale}`, async () => {
      const page = await openHistory({ locale: c.locale });
      assert.equal(await textOf(page, ".section-head h2"), c.count);
      assert.deepEqual(await page.locator(".entry .pill").allInnerTexts(), c.pills);
      assert.deepEqual(await page.locator(".entry .pill").evaluateAll((all) => all.map((p) => p.classList[1])), tones);
      assert.deepEqual((await page.locator(".entry-meta").allInnerTexts()).map(spaced), c.meta);
      // Only a kept recording can be retried; only a text can be copied or typed again.
      assert.deepEqual(await actions(page, "e1"), ["copy", "retype", "delete"]);
      assert.deepEqual(await actions(page, "e5"), ["retry", "delete"]);
      assert.deepEqual(await actions(page, "e6"), ["delete"]);
      assert.equal(await textOf(page, `${entry("e5")} .entry-note`), c.kept);
      assert.equal(await page.locator(`${entry("e6")} .entry-note`).count(), 0);
      assert.equal(await textOf(page, `${entry("e6")} .entry-text`), c.noText);
      await screenshot(page, "main-history" + c.suffix);
      await page.locator(entry("e6")).scrollIntoViewIfNeeded();
      await screenshot(page, "main-history-end" + c.suffix);
      await finish(page);
    });
  }

  test("a transcript is text: markup shows as typed, line breaks kept", async () => {
    const page = await openHistory();
    assert.equal(await textOf(page, `${entry("e1")} .entry-text`), "Send <b>the draft</b> & notes\nto Anna");
    assert.equal(await page.locator(".entry-text b").count(), 0);
    await finish(page);
  });

  test("an outcome the page does not know shows no pill, and the entry still works", async () => {
    const page = await openHistory({ entries: [{ ...ENTRIES[0], outcome: "queued" }] });
    assert.equal(await page.locator(".entry .pill").count(), 0);
    assert.deepEqual(await actions(page, "e1"), ["copy", "retype", "delete"]);
    await finish(page);
  });
});

describe("history actions", () => {
  test("copy: the text to the clipboard, Copied for a moment; a refusal says why", async () => {
    const page = await openHistory({ answers: { copy_text: { error: "No clipboard owner" } } });
    assert.equal(await refusal(page, "e1", "copy"), "No clipboard owner");
    assert.equal(await textOf(page, button("e1", "copy")), "Copy");
    await answer(page, "copy_text", { value: null });
    await page.click(button("e1", "copy"));
    await flush(page);
    assert.equal(await textOf(page, button("e1", "copy")), "Copied");
    assert.equal(await errorOf(page, "e1"), "");
    assert.equal(await page.evaluate(() => document.activeElement.dataset.action), "copy", "the focus stays on the button");
    await page.clock.runFor(1400);
    assert.equal(await textOf(page, button("e1", "copy")), "Copy");
    assert.deepEqual(await argsOf(page, "copy_text"), [{ text: ENTRIES[0].text }, { text: ENTRIES[0].text }]);
    await finish(page);
  });

  test("delete: a refusal keeps the entry and says why; then it goes, and the count with it", async () => {
    const page = await openHistory({ answers: { history_delete: { error: "The history file is read-only" } } });
    assert.equal(await refusal(page, "e2", "delete"), "The history file is read-only");
    await answer(page, "history_delete", { value: null });
    await page.click(button("e2", "delete"));
    await page.waitForFunction(() => !document.querySelector('.entry[data-id="e2"]'));
    assert.equal(await textOf(page, ".section-head h2"), "5 DICTATIONS");
    assert.deepEqual(await argsOf(page, "history_delete"), [{ id: "e2" }, { id: "e2" }]);
    await finish(page);
  });

  test("type again: a countdown while the application waits, one retype at a time, the window stays", async () => {
    const page = await openHistory({ answers: { history_retype: { pending: true } } });
    await page.click(button("e3", "retype"));
    const countdown = () => textOf(page, `${entry("e3")} .countdown`).then(spaced);
    assert.equal(await countdown(), "Typing in 3… Click where the text should go.");
    assert.deepEqual(await argsOf(page, "history_retype"), [{ id: "e3" }]);
    assert.equal(await page.locator(button("e1", "retype")).isDisabled(), true, "another retype waits");
    await screenshot(page, "main-history-countdown");
    await page.clock.runFor(1000);
    assert.match(await countdown(), /^Typing in 2…/);
    await page.clock.runFor(1000);
    assert.match(await countdown(), /^Typing in 1…/);
    await page.clock.runFor(1000);
    assert.match(await countdown(), /^Typing… /);
    await page.clock.runFor(5000);
    assert.match(await countdown(), /^Typing… /, "until the application answers");
    await page.evaluate(() => window.__settle("history_retype", { value: null }));
    await page.waitForSelector(`${entry("e3")} [data-action="retype"]`);
    assert.equal(await textOf(page, button("e3", "retype")), "Typed");
    assert.equal(await page.locator(button("e1", "retype")).isDisabled(), false);
    assert.equal(await countOf(page, "win_hide") + await countOf(page, "win_minimize"), 0);
    await finish(page);
  });

  test("type again refused: the countdown gives way to the reason, in Russian too", async () => {
    const page = await openHistory({ locale: "ru-RU", answers: { history_retype: { pending: true } } });
    await page.click(button("e4", "retype"));
    assert.equal(spaced(await textOf(page, `${entry("e4")} .countdown`)), "Печатаем через 3… Нажмите туда, где нужен текст.");
    await page.evaluate(() => window.__settle("history_retype", { error: "Nothing has the keyboard focus" }));
    await page.waitForSelector(`${entry("e4")} [data-action="retype"]`);
    assert.equal(await errorOf(page, "e4"), "Nothing has the keyboard focus");
    assert.equal(await page.locator(".countdown").count(), 0);
    await page.clock.runFor(3000);  // the stopped countdown draws nothing more
    assert.equal(await page.locator(".countdown").count(), 0);
    await finish(page);
  });

  test("retry: a refusal says why; the answer then replaces the entry, which can be copied and typed", async () => {
    const page = await openHistory({ answers: { history_retry: { error: "The recognition service is down" } } });
    assert.equal(await refusal(page, "e5", "retry"), "The recognition service is down");
    await answer(page, "history_retry", { pending: true });
    await page.click(button("e5", "retry"));
    assert.equal(await textOf(page, button("e5", "retry")), "Retrying…");
    assert.equal(await page.locator(`${entry("e5")} button:not([aria-disabled="true"])`).count(), 0, "the entry waits for the answer");
    assert.equal(await errorOf(page, "e5"), "");
    const retried = { ...ENTRIES[4], text: "Found the <i>notes</i>", outcome: "not_typed", recording: false };
    await page.evaluate((value) => window.__settle("history_retry", { value }), retried);
    await page.waitForFunction(() => !document.querySelector('.entry[data-id="e5"] [data-action="retry"]'));
    assert.equal(await textOf(page, `${entry("e5")} .pill`), "Not typed");
    assert.equal(await textOf(page, `${entry("e5")} .entry-text`), "Found the <i>notes</i>");
    assert.equal(await page.locator(`${entry("e5")} .entry-note`).count(), 0);
    assert.deepEqual(await actions(page, "e5"), ["copy", "retype", "delete"]);
    assert.deepEqual(await argsOf(page, "history_retry"), [{ id: "e5" }, { id: "e5" }]);
    await finish(page);
  });

  test("clear all asks first: Cancel keeps all, a refusal keeps the sheet with the reason, confirming empties the list", async () => {
    const page = await openHistory({ answers: { history_clear: { error: "The history file is locked" } } });
    await page.click('[data-action="clear"]');
    await page.waitForSelector("#clear-confirm");
    assert.equal(await textOf(page, "#modal h2"), "Clear the history?");
    await page.click("#clear-cancel");
    assert.equal(await page.locator("#modal").isHidden(), true);
    assert.equal(await countOf(page, "history_clear"), 0);

    await page.click('[data-action="clear"]');
    await page.click("#clear-confirm");
    await page.waitForSelector("#clear-error:not([hidden])");
    assert.equal(await textOf(page, "#clear-error"), "The history file is locked");
    assert.equal(await page.locator(".entry").count(), ENTRIES.length);
    await screenshot(page, "main-history-clear");
    await answer(page, "history_clear", { value: null });
    await page.click("#clear-confirm");
    await page.waitForSelector("#modal", { state: "hidden" });
    assert.match(await textOf(page, "#history-body"), /^Nothing here yet/);
    assert.equal(await countOf(page, "history_clear"), 2);
    await finish(page);
  });

  test("work outlives the screen: a countdown left running is still there on coming back", async () => {
    const page = await openHistory({ answers: { history_retype: { pending: true } } });
    await page.click(button("e1", "retype"));
    await page.click('.tab[data-route="dictionary"]');
    await page.clock.runFor(1000);
    await page.click('.tab[data-route="history"]');
    await page.waitForSelector(`${entry("e1")} .countdown`);
    assert.match(await textOf(page, `${entry("e1")} .countdown`), /^Typing in 2…/);
    await finish(page);
  });
});

describe("history list", () => {
  test("history-changed reloads the list while History shows, and only then", async () => {
    const page = await openHistory({ entries: ENTRIES.slice(1, 3) });
    await answer(page, "history_list", list(ENTRIES.slice(0, 3)));
    await emit(page, "history-changed", null);
    await page.waitForFunction(() => document.querySelectorAll(".entry").length === 3);
    assert.equal(await page.getAttribute(".entry", "data-id"), "e1", "newest first, as the application lists them");
    await page.click('.tab[data-route="dictionary"]');
    const loads = await countOf(page, "history_list");
    await emit(page, "history-changed", null);
    await flush(page);
    assert.equal(await countOf(page, "history_list"), loads);
    await finish(page);
  });

  test("a failed load says why and tries again on request; an empty list says so kindly", async () => {
    const page = await openHistory({ answers: { history_list: { error: "The history file is damaged" } } });
    assert.match(await textOf(page, "#history-body"), /Couldn't load the history\.\s+The history file is damaged/);
    await answer(page, "history_list", list([]));
    await page.click('[data-action="reload"]');
    await page.waitForFunction(() => /^Nothing here yet/.test(document.getElementById("history-body").innerText));
    assert.equal(await page.locator('[data-action="clear"]').count(), 0);
    await screenshot(page, "main-history-empty");
    await finish(page);
  });
});

describe("history off", () => {
  test("History says it is off and leads to the switch in Settings; turning it on shows the list", async () => {
    for (const [locale, suffix, offText] of [["en-US", "", /^History is off/], ["ru-RU", "-ru", /^История выключена/]]) {
      const page = await openHistory({ locale, state: dashboard({ historyEnabled: false }), entries: [],
        answers: { history_list: list([], false) } });
      assert.match(await textOf(page, ".callout"), offText);
      await screenshot(page, "main-history-off" + suffix);
      await page.click('[data-action="settings"]');
      assert.equal(await screenName(page), "settings");
      assert.equal(await page.getAttribute("#history-switch", "aria-checked"), "false");
      await answer(page, "history_list", list(ENTRIES.slice(0, 1)));
      await page.click("#history-switch");
      await flush(page);
      await page.click('.tab[data-route="history"]');
      await page.waitForSelector(entry("e1"));
      assert.deepEqual(await argsOf(page, "set_history_enabled"), [{ enabled: true }]);
      await finish(page);
    }
  });

  test("the switch: on when the dashboard says nothing; a refusal flips it back and says why; off leaves History off", async () => {
    const page = await openMain(browser, dashboard(), { reducedMotion: "reduce",
      answers: { set_history_enabled: { error: "Could not delete the recordings" } } });
    await page.click('.tab[data-route="settings"]');
    await waitForScreen(page, "settings");
    assert.equal(await page.getAttribute("#history-switch", "aria-checked"), "true");
    assert.match(await textOf(page, ".row:has(#history-switch) small"), /Turning it off deletes every entry\.$/);
    await page.click("#history-switch");
    await page.waitForFunction(() => document.getElementById("history-error").textContent !== "");
    assert.equal(await page.getAttribute("#history-switch", "aria-checked"), "true");
    assert.equal(await textOf(page, "#history-error"), "Could not delete the recordings");
    await answer(page, "set_history_enabled", { value: null });
    await answer(page, "history_list", { pending: true });
    await page.click("#history-switch");
    await flush(page);
    assert.equal(await page.getAttribute("#history-switch", "aria-checked"), "false");
    assert.equal(await page.locator("#history-error").isHidden(), true);
    assert.deepEqual(await argsOf(page, "set_history_enabled"), [{ enabled: false }, { enabled: false }]);
    await page.click('.tab[data-route="history"]');
    await waitForScreen(page, "history");
    assert.equal(await page.locator(".callout").count(), 1, "off before the list has answered");
    await finish(page);
  });

  test("the limits: what the application keeps, a choice sent with the other limit, a refusal put back; hidden with history off", async () => {
    const choices = (page, id) => page.locator(`#${id} button`).evaluateAll((all) =>
      all.map((b) => (b.getAttribute("aria-checked") === "true" ? `[${b.textContent}]` : b.textContent)).join(" "));
    const page = await openMain(browser, dashboard({ historyMaxDays: 90, historyMaxEntries: 1000 }), {
      locale: "ru-RU", reducedMotion: "reduce", answers: { set_history_limits: { error: "history limits out of range" } } });
    await page.click('.tab[data-route="settings"]');
    await waitForScreen(page, "settings");
    assert.equal(await choices(page, "history-days"), "7 дней 30 дней [90 дней] 1 год");
    assert.equal(await choices(page, "history-entries"), "100 500 [1\u00a0000] 5\u00a0000");
    await page.click('#history-days button[data-value="7"]');
    await page.waitForFunction(() => document.getElementById("history-limits-error").textContent !== "");
    assert.equal(await choices(page, "history-days"), "7 дней 30 дней [90 дней] 1 год", "put back");
    await answer(page, "set_history_limits", { value: null });
    await page.click('#history-entries button[data-value="100"]');
    await flush(page);
    assert.equal(await choices(page, "history-entries"), "[100] 500 1\u00a0000 5\u00a0000");
    assert.equal(await page.locator("#history-limits-error").isHidden(), true);
    await page.locator("#history-limits").scrollIntoViewIfNeeded();
    await screenshot(page, "main-settings-history-limits-ru");
    assert.deepEqual(await argsOf(page, "set_history_limits"),
      [{ maxDays: 7, maxEntries: 1000 }, { maxDays: 90, maxEntries: 100 }]);
    // A second choice before the first is answered carries the first as shown.
    await answer(page, "set_history_limits", { pending: true });
    await page.click('#history-days button[data-value="7"]');
    await page.click('#history-entries button[data-value="5000"]');
    await flush(page);
    assert.deepEqual((await argsOf(page, "set_history_limits")).slice(2), [
      { maxDays: 7, maxEntries: 100 }, { maxDays: 7, maxEntries: 5000 }]);
    await answer(page, "set_history_enabled", { value: null });
    await page.click("#history-switch");
    assert.equal(await page.locator("#history-limits").isHidden(), true);
    await finish(page);
  });
});
