// The dictionary, settings, support tickets and the feedback sheet.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { emit, launch, screenshot } from "./harness.mjs";
import {
  answer, argsOf, calls, countOf, dashboard, flush, openMain, screenName, screenSettled, textOf, waitForScreen,
  finish,
} from "./main-fixture.mjs";

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

async function openAt(route, state, options = {}) {
  const page = await openMain(browser, state, { reducedMotion: "reduce", ...options });
  await page.click(`.tab[data-route="${route}"]`);
  await waitForScreen(page, route);
  await screenSettled(page);
  return page;
}

const chips = (page) => page.locator(".chip-text").allInnerTexts();

describe("dictionary", () => {
  test("adding: trimmed, first in the list, case-insensitive duplicates ignored, field cleared and focused", async () => {
    const page = await openAt("dictionary", dashboard({ dictionary: ["Kubernetes"] }),
      { answers: { dict_set: { error: "store poisoned" } } });
    const steps = [
      ["  Sayvo  ", "Enter", ["Sayvo", "Kubernetes"]],
      ["KUBERNETES", "button", ["Sayvo", "Kubernetes"]],
      ["   ", "Enter", ["Sayvo", "Kubernetes"]],
      ["Ёлка", "button", ["Ёлка", "Sayvo", "Kubernetes"]],
      ["ёЛКА", "Enter", ["Ёлка", "Sayvo", "Kubernetes"]],
    ];
    for (const [typed, how, expected] of steps) {
      await page.fill("#dict-input", typed);
      if (how === "Enter") await page.press("#dict-input", "Enter");
      else await page.click("#dict-add");
      assert.deepEqual(await chips(page), expected, typed);
      assert.equal(await page.inputValue("#dict-input"), "");
      assert.equal(await page.evaluate(() => document.activeElement.id), "dict-input");
    }
    assert.deepEqual(await argsOf(page, "dict_set"), [{ words: ["Sayvo", "Kubernetes"] }, { words: ["Ёлка", "Sayvo", "Kubernetes"] }]);
    assert.equal(await textOf(page, ".count"), "3 words");
    await finish(page);
  });

  test("the field takes at most 60 characters", async () => {
    const page = await openAt("dictionary", dashboard());
    await page.focus("#dict-input");
    await page.keyboard.type("x".repeat(61));
    assert.equal((await page.inputValue("#dict-input")).length, 60);
    await finish(page);
  });

  test("removing drops every entry equal to the word; the reply becomes the list", async () => {
    const page = await openAt("dictionary", dashboard({ dictionary: ["a", "B", "a", "b"] }),
      { answers: { dict_set: { value: ["B", "b", "stored"] } } });
    await page.locator(".chip-remove").first().click();
    assert.deepEqual(await argsOf(page, "dict_set"), [{ words: ["B", "b"] }]);
    await page.waitForFunction(() => document.querySelectorAll(".chip").length === 3);
    assert.deepEqual(await chips(page), ["B", "b", "stored"]);
    await finish(page);
  });

  test("a slow save's reply does not undo a word added after it", async () => {
    const page = await openAt("dictionary", dashboard(), { answers: { dict_set: { pending: true } } });
    await page.fill("#dict-input", "one");
    await page.press("#dict-input", "Enter");
    await page.fill("#dict-input", "two");
    await page.press("#dict-input", "Enter");
    assert.deepEqual(await argsOf(page, "dict_set"), [{ words: ["one"] }, { words: ["two", "one"] }]);
    await page.evaluate(() => window.__settle("dict_set", { value: ["one"] }));
    await flush(page);
    assert.deepEqual(await chips(page), ["two", "one"]);
    await page.evaluate(() => window.__settle("dict_set", { value: ["two", "one"] }));
    await flush(page);
    assert.deepEqual(await chips(page), ["two", "one"]);
    await finish(page);
  });

  test("count words for words", async () => {
    const page = await openAt("dictionary", dashboard({ dictionary: ["x"] }), { locale: "ru-RU" });
    for (const [n, expected] of [[1, "1 слово"], [3, "3 слова"], [5, "5 слов"], [11, "11 слов"], [21, "21 слово"], [24, "24 слова"]]) {
      await emit(page, "session-changed", dashboard({ dictionary: Array.from({ length: n }, (_, i) => "w" + i) }));
      assert.equal(await textOf(page, ".count"), expected);
    }
    await finish(page);
  });

  test("screenshots: empty, with words, and locked; the locked callout leads to settings", async () => {
    const page = await openAt("dictionary", dashboard());
    assert.match(await textOf(page, "#dict-list"), /No words yet/);
    await screenshot(page, "main-dictionary-empty");
    await emit(page, "session-changed", dashboard({ dictionary: ["Sayvo", "Kubernetes", "PostgreSQL", "Anna Petrova",
      "<img src=x onerror=alert(1)>", "Ёжик", "GraphQL", "Nginx"] }));
    assert.ok((await chips(page)).includes("<img src=x onerror=alert(1)>"), "a word is text");
    await screenshot(page, "main-dictionary-words");
    await emit(page, "session-changed", dashboard({ polish: false, dictionary: ["Sayvo"] }));
    assert.equal(await page.locator("#dict-input").count(), 0);
    assert.match(await textOf(page, ".callout"), /only used when text cleanup is enabled/);
    await screenshot(page, "main-dictionary-locked");
    await page.click("#dict-enable");
    assert.equal(await screenName(page), "settings");
    await finish(page);
  });
});

describe("settings", () => {
  const avatars = [
    [{ name: "  anna", email: "x@y.z" }, "A"],
    [{ name: "", email: "  zed@y.z" }, "Z"],
    [{ name: "", email: "" }, "?"],
    [{ name: "   ", email: "x@y.z" }, "?"],
    [{ name: "ёжик", email: "" }, "Ё"],
  ];
  test("the avatar letter and the name line", async () => {
    const page = await openAt("settings", dashboard());
    for (const [user, letter] of avatars) {
      await emit(page, "session-changed", dashboard({ user: { id: "u", ...user } }));
      assert.equal(await textOf(page, ".avatar"), letter, JSON.stringify(user));
      if (user.name.trim() === "") assert.equal(await textOf(page, ".profile-text b"), "—");
    }
    await finish(page);
  });

  test("the cleanup switch flips at once and keeps its value when saving fails", async () => {
    const page = await openAt("settings", dashboard({ polish: true }), { answers: { set_polish: { error: "x" } } });
    await page.click("#polish-switch");
    assert.equal(await page.getAttribute("#polish-switch", "aria-checked"), "false");
    assert.deepEqual(await argsOf(page, "set_polish"), [{ enabled: false }]);
    await page.click('.tab[data-route="dictionary"]');
    assert.equal(await page.locator(".callout").count(), 1, "the dictionary reads the flipped value");
    await finish(page);
  });

  test("the footer names the service host and opens its home page", async () => {
    const page = await openAt("settings", dashboard({ version: "0.1.0" }));
    assert.equal(await textOf(page, ".footer"), "127.0.0.1:47631 · Sayvo v0.1.0");
    await page.click("#home-link");
    assert.deepEqual(await argsOf(page, "open_url"), [{ url: "http://127.0.0.1:47631/" }]);
    await finish(page);
  });

  test("signing out returns to sign-in in login mode and forgets the tickets and the feedback offer", async () => {
    const page = await openAt("settings", dashboard({ feedbackDue: true }), {
      clock: true,
      answers: { auth_logout: { error: "offline" }, auth_login: { value: dashboard({ feedbackDue: true }) },
        list_tickets: { value: { tickets: [{ subject: "Old", status: "open", created_at: 1 }] } } },
    });
    await page.clock.runFor(700);
    await page.click("#modal .sheet-close");
    await page.click("#logout");
    await waitForScreen(page, "auth");
    assert.equal(await page.locator("#name").count(), 0);
    await page.fill("#email", "anna@example.com");
    await page.fill("#password", "secret1");
    await page.click("#auth-submit");
    await waitForScreen(page, "dashboard");
    await page.clock.runFor(700);
    assert.equal(await page.locator("#modal .stars").count(), 1, "offered again");
    await finish(page);
  });
});

describe("tickets", () => {
  const created = Date.UTC(2026, 2, 5, 12) / 1000;
  const tickets = [
    { subject: "<img src=x onerror=alert(1)>", status: "open", created_at: created },
    { subject: "Slow", status: "in_progress", created_at: created },
    { subject: "Fixed", status: "resolved", created_at: created },
    { subject: "Done", status: "closed", created_at: created },
    { subject: "Waiting", status: "waiting" },
  ];

  test("rows: subject as text, date, pill by status", async () => {
    for (const [locale, pills, date] of [
      ["en-US", ["Open", "In progress", "Resolved", "Closed", "Open"], "Mar 5"],
      ["ru-RU", ["Открыто", "В работе", "Решено", "Закрыто", "Открыто"], "5 мар."],
    ]) {
      const page = await openAt("settings", dashboard(), { locale, answers: { list_tickets: { value: { tickets } } } });
      await page.waitForSelector(".ticket");
      assert.deepEqual(await page.locator(".ticket .pill").allInnerTexts(), pills);
      assert.deepEqual(await page.locator(".ticket .pill.success").allInnerTexts(), pills.slice(2, 4));
      assert.equal(await page.locator(".ticket b").first().innerText(), "<img src=x onerror=alert(1)>");
      assert.equal(await page.locator("#ticket-list img").count(), 0);
      const dates = await page.locator(".ticket small").allInnerTexts();
      assert.equal(dates[0], date);
      assert.equal(dates[4], "");
      if (locale === "en-US") {
        await page.locator("#ticket-list").scrollIntoViewIfNeeded();
        await screenshot(page, "main-settings-tickets");
      }
      await finish(page);
    }
  });

  test("loading shows …; a failed load shows the empty text", async () => {
    const page = await openAt("settings", dashboard(), { answers: { list_tickets: { pending: true } } });
    assert.equal(await textOf(page, "#ticket-list"), "…");
    await page.evaluate(() => window.__settle("list_tickets", { error: "offline" }));
    await page.waitForFunction(() => document.getElementById("ticket-list").innerText === "No tickets yet.");
    await finish(page);
  });

  test("the sheet: blank fields send nothing; failure keeps it open; success closes it and reloads the list", async () => {
    const page = await openAt("settings", dashboard(), { answers: { create_ticket: { error: "admin API HTTP 500" } } });
    await page.click("#ticket-new");
    await page.waitForFunction(() => document.activeElement.id === "ticket-subject");
    await page.fill("#ticket-subject", "Typing stops");
    await page.fill("#ticket-message", "   \n  ");
    await page.click("#ticket-send");
    assert.equal(await countOf(page, "create_ticket"), 0);
    await screenshot(page, "main-ticket-sheet");
    await page.fill("#ticket-message", "  After a minute the text stops.  ");
    await page.click("#ticket-send");
    await page.waitForSelector("#ticket-error:not([hidden])");
    assert.equal(await textOf(page, "#ticket-error"), "Could not send. Check your connection.");
    assert.deepEqual(await argsOf(page, "create_ticket"), [{ subject: "Typing stops", message: "After a minute the text stops." }]);
    await answer(page, "create_ticket", { value: { id: 7 } });
    const loads = await countOf(page, "list_tickets");
    await page.click("#ticket-send");
    await page.waitForSelector("#modal", { state: "hidden" });
    assert.equal(await page.locator("#modal").innerHTML(), "");
    await page.waitForFunction((n) => window.__calls.filter((c) => c.command === "list_tickets").length === n + 1, loads);
    await finish(page);
  });
});

describe("feedback sheet", () => {
  const open = async (options = {}) => {
    const page = await openMain(browser, dashboard({ feedbackDue: true, usageTotal: 12 }),
      { reducedMotion: "reduce", clock: true, ...options });
    await page.clock.runFor(700);
    await page.waitForSelector("#modal .stars");
    return page;
  };

  test("offered 700 ms after start-up, once per page life", async () => {
    const page = await openMain(browser, dashboard({ feedbackDue: true }), { clock: true });
    await page.clock.runFor(699);
    assert.equal(await page.locator("#modal").isHidden(), true, "not yet");
    await page.clock.runFor(1);
    await page.waitForSelector("#modal .stars");
    await page.click("#modal .sheet-close");
    // Signed out elsewhere (not by the button, which resets the offer), then signed in again here.
    await emit(page, "session-changed", dashboard({ authed: false, user: null }));
    await answer(page, "auth_login", { value: dashboard({ feedbackDue: true }) });
    await page.fill("#email", "anna@example.com");
    await page.fill("#password", "secret1");
    await page.click("#auth-submit");
    await waitForScreen(page, "dashboard");
    await page.clock.runFor(1400);
    assert.equal(await page.locator("#modal").isHidden(), true);
    await finish(page);
  });

  const bands = [
    { rating: 5, prompt: "What do you love most?", first: "Accuracy", last: "Works everywhere" },
    { rating: 3, prompt: "What could be better?", first: "Accuracy", last: "Stability" },
    { rating: 1, prompt: "What went wrong?", first: "Recognition errors", last: "Bugs / crashes" },
  ];
  test("the rating chooses the prompt and tags; no submit before a rating", async () => {
    const page = await open();
    assert.equal(await page.locator("#fb-submit").count(), 0);
    await screenshot(page, "main-feedback-sheet");
    for (const band of bands) {
      await page.click(`.star[data-star="${band.rating}"]`);
      assert.equal(await textOf(page, ".fb-prompt"), band.prompt);
      const tags = await page.locator(".tag").allInnerTexts();
      assert.deepEqual([tags[0], tags[4], tags.length], [band.first, band.last, 5]);
      assert.equal(await page.locator(".star.lit").count(), band.rating);
    }
    await page.hover('.star[data-star="4"]');
    assert.equal(await page.locator(".star.lit").count(), 4);
    await page.mouse.move(5, 5);
    assert.equal(await page.locator(".star.lit").count(), 1);
    await finish(page);
  });

  test("sending: rating, tags in the order chosen, comment as typed; thanks, then closed without a dismissal", async () => {
    const page = await open({ locale: "ru-RU", answers: { submit_feedback: { error: "offline" } } });
    await page.click('.star[data-star="2"]');
    await page.click('.star[data-star="4"]');  // a new rating empties the chosen tags
    await page.click('.tag:has-text("Пунктуация")');
    await page.click('.tag:has-text("Точность")');
    await page.click('.tag:has-text("Не мешает")');
    await page.click('.tag:has-text("Не мешает")');
    await page.fill("#fb-comment", "  Очень удобно ");
    await screenshot(page, "main-feedback-detail-ru");
    await page.click("#fb-submit");
    assert.deepEqual(await argsOf(page, "submit_feedback"), [{ rating: 4, tags: ["Пунктуация", "Точность"], comment: "  Очень удобно " }]);
    assert.match(await textOf(page, ".fb-thanks"), /Спасибо!/);
    await screenshot(page, "main-feedback-thanks-ru");
    await page.clock.runFor(1399);
    assert.equal(await page.locator("#modal").isHidden(), false, "the thanks stay 1.4 s");
    await page.clock.runFor(1);
    assert.equal(await page.locator("#modal").isHidden(), true);
    assert.equal(await countOf(page, "feedback_dismiss"), 0);
    await finish(page);
  });

  test("the cross dismisses: feedback_dismiss is called", async () => {
    const page = await open();
    await page.click('.star[data-star="5"]');
    await page.click("#modal .sheet-close");
    assert.equal(await page.locator("#modal").isHidden(), true);
    assert.equal(await countOf(page, "feedback_dismiss"), 1);
    assert.equal(await countOf(page, "submit_feedback"), 0);
    await finish(page);
  });
});

describe("screens", () => {
  test("screenshots: settings and the preferences in Russian", async () => {
    for (const locale of ["en-US", "ru-RU"]) {
      const page = await openAt("settings", dashboard(), { locale, answers: { list_tickets: { value: { tickets: [] } } } });
      await page.waitForFunction(() => !document.querySelector('#view [data-state="unknown"]')
        && document.getElementById("ticket-list").innerText !== "…");
      await screenshot(page, "main-settings" + (locale === "en-US" ? "" : "-ru"));
      await finish(page);
    }
  });
});
