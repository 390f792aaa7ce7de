// The main window's frame: start-up routing, language, native events, the sign-in form and the overview.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { emit, launch, openPage, screenshot } from "./harness.mjs";
import {
  answer, argsOf, calls, countOf, dashboard, onboardingStep, openMain, screenName, screenSettled, signedOut, textOf,
  waitForCalls, waitForScreen, waitForStep,
  finish,
} from "./main-fixture.mjs";

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

describe("start-up routing", () => {
  const cases = [
    { name: "signed out", state: signedOut(), screen: "auth", mode: "register" },
    { name: "app_state fails", answers: { app_state: { error: "store locked" } }, screen: "auth", mode: "register" },
    { name: "onboarding incomplete", state: dashboard({ onboardingComplete: false }), screen: "onboarding", step: 0 },
    { name: "Accessibility lost", state: dashboard(), answers: { accessibility_status: { value: false } },
      screen: "onboarding", step: 2 },
    { name: "Accessibility check fails", state: dashboard(), answers: { accessibility_status: { error: "x" } },
      screen: "dashboard" },
    { name: "all granted", state: dashboard(), screen: "dashboard" },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const page = await openMain(browser, c.state || dashboard(), { answers: c.answers || {} });
      assert.equal(await screenName(page), c.screen);
      if (c.mode) assert.equal(await page.locator("#name").count(), c.mode === "register" ? 1 : 0);
      if (c.step !== undefined) assert.equal(await onboardingStep(page), c.step);
      assert.equal(await page.locator("#tabbar").isHidden(), c.screen !== "dashboard");
      const made = await calls(page);
      assert.equal(made[0], "app_state");
      assert.equal(made.includes("refresh_me"), c.screen === "dashboard");
      await finish(page);
    });
  }

  test("a microphone that stays silent for 2.5 s leads to the Microphone step", async () => {
    const page = await openMain(browser, dashboard(), { clock: true, answers: { microphone_status: { value: false } } });
    await page.clock.runFor(2499);
    assert.equal(await screenName(page), "dashboard");
    assert.equal(await countOf(page, "microphone_status"), 9, "asked at once and every 300 ms");
    // The attempt due at 2.7 s is the first to find the 2.5 s over.
    await page.clock.runFor(201);
    await waitForStep(page, 3);
    await finish(page);
  });

  test("a microphone confirmed late, or a failing check, keeps the overview", async () => {
    for (const outcome of [{ error: "no host" }, { value: true }]) {
      const page = await openMain(browser, dashboard(), { clock: true, answers: { microphone_status: { value: false } } });
      await page.clock.runFor(700);
      await answer(page, "microphone_status", outcome);
      await page.clock.runFor(2500);
      assert.equal(await screenName(page), "dashboard");
      assert.equal(await countOf(page, "microphone_status"), 4, "asked until the answer at 0.9 s confirmed it");
      await page.clock.runFor(700);
      assert.equal(await countOf(page, "microphone_status"), 4, "checking stops once confirmed");
      await finish(page);
    }
  });

  test("the session check signs out a user the service no longer knows", async () => {
    const page = await openMain(browser, dashboard(), { answers: { refresh_me: { value: signedOut() } } });
    await waitForScreen(page, "auth");
    assert.equal(await page.locator("#name").count(), 0, "login mode");
    assert.equal(await page.locator("#tabbar").isHidden(), true);
    await finish(page);
  });

  test("the session check's fresh dashboard is shown", async () => {
    const page = await openMain(browser, dashboard({ usageTotal: 3 }),
      { answers: { refresh_me: { value: dashboard({ usageTotal: 9 }) } } });
    await page.waitForFunction(() => document.querySelector(".usage-number")?.textContent === "9");
    await finish(page);
  });
});

describe("language", () => {
  const cases = [
    { locale: "ru-RU", lang: "ru", tab: "Обзор" },
    { locale: "ru-UA", lang: "ru", tab: "Обзор" },
    { locale: "uk-UA", lang: "en", tab: "Overview" },
    { locale: "en-GB", lang: "en", tab: "Overview" },
  ];
  for (const c of cases) {
    test(`${c.locale} → ${c.lang}`, async () => {
      const page = await openMain(browser, dashboard(), { locale: c.locale });
      assert.equal(await page.evaluate(() => document.documentElement.lang), c.lang);
      assert.equal(await textOf(page, ".tab.current span"), c.tab);
      await finish(page);
    });
  }
});

describe("events", () => {
  test("session-changed: signed out → sign-in in login mode; signed in on the sign-in screen → onward", async () => {
    const page = await openMain(browser, dashboard());
    await emit(page, "session-changed", signedOut());
    assert.equal(await screenName(page), "auth");
    assert.equal(await page.locator("#name").count(), 0);
    await emit(page, "session-changed", dashboard({ onboardingComplete: false }));
    assert.equal(await onboardingStep(page), 0);
    await emit(page, "session-changed", signedOut());
    await emit(page, "session-changed", dashboard());
    assert.equal(await screenName(page), "dashboard");
    await finish(page);
  });

  test("usage-updated re-renders only the overview, but the next overview shows it", async () => {
    const page = await openMain(browser, dashboard({ usageTotal: 1 }));
    await emit(page, "usage-updated", dashboard({ usageTotal: 2 }));
    assert.equal(await textOf(page, ".usage-number"), "2");
    await page.click('.tab[data-route="settings"]');
    await page.evaluate(() => { document.querySelector("#view .screen").dataset.marker = "kept"; });
    await emit(page, "usage-updated", dashboard({ usageTotal: 3 }));
    assert.equal(await page.evaluate(() => document.querySelector("#view .screen").dataset.marker), "kept");
    await page.click('.tab[data-route="dashboard"]');
    assert.equal(await textOf(page, ".usage-number"), "3");
    await finish(page);
  });
});

describe("sign-in form", () => {
  const fill = async (page, fields) => {
    for (const [id, value] of Object.entries(fields)) await page.fill("#" + id, value);
  };
  const switchTo = async (page, mode) => {
    await page.click(`.segmented button[data-mode="${mode}"]`);
    await screenSettled(page);
  };

  const validation = [
    { name: "register without a name", mode: "register", fields: { name: "  ", email: "a@b.co", password: "secret1" }, error: "Please fill in all fields" },
    { name: "no password", mode: "login", fields: { email: "a@b.co", password: "" }, error: "Please fill in all fields" },
    { name: "no dot after @", mode: "login", fields: { email: "anna@example", password: "secret1" }, error: "Enter a valid email" },
    { name: "no @", mode: "register", fields: { name: "Anna", email: "anna.example.com", password: "secret1" }, error: "Enter a valid email" },
    { name: "5-character password in register mode", mode: "register", fields: { name: "Anna", email: "a@b.co", password: "12345" }, error: "Password too short (min 6)" },
    { name: "5 characters counted as code points", mode: "register", fields: { name: "Anna", email: "a@b.co", password: "😀😀😀ab" }, error: "Password too short (min 6)" },
  ];
  for (const c of validation) {
    test(`rejected before sending: ${c.name}`, async () => {
      const page = await openMain(browser, signedOut());
      if (c.mode === "login") await switchTo(page, "login");
      await fill(page, c.fields);
      await page.click("#auth-submit");
      assert.equal(await textOf(page, "#auth-error"), c.error);
      const sent = (await calls(page)).filter((command) => command.startsWith("auth_"));
      assert.deepEqual(sent, []);
      await finish(page);
    });
  }

  test("login mode sends a 5-character password; register sends the trimmed name and e-mail", async () => {
    const page = await openMain(browser, signedOut(), { answers: { auth_login: { error: "x" }, auth_register: { error: "x" } } });
    await fill(page, { name: "  Anna  ", email: " anna@example.com ", password: " pass word " });
    await page.click("#auth-submit");
    await waitForCalls(page, "auth_register", 1);
    assert.deepEqual(await argsOf(page, "auth_register"), [{ name: "Anna", email: "anna@example.com", password: " pass word " }]);
    await switchTo(page, "login");
    await fill(page, { email: "anna@example.com", password: "12345" });
    await page.click("#auth-submit");
    await waitForCalls(page, "auth_login", 1);
    assert.deepEqual(await argsOf(page, "auth_login"), [{ email: "anna@example.com", password: "12345" }]);
    await finish(page);
  });

  test("the first field's delayed focus never pulls the caret out of a field the user is typing in", async () => {
    const page = await openMain(browser, signedOut(), { clock: true });
    await switchTo(page, "login");
    await page.focus("#password");
    await page.keyboard.type("sec");
    await page.clock.runFor(200);
    await page.keyboard.type("ret1");
    assert.deepEqual(await page.evaluate(() => ["email", "password"].map((id) => document.getElementById(id).value)
      .concat(document.activeElement.id)), ["", "secret1", "password"]);
    await finish(page);
  });

  const mapping = [
    { message: "Invalid email or password", shown: "Wrong email or password" },
    { message: "network error — check your connection", shown: "Can't reach the server. Check your connection." },
    { message: "This e-mail is taken", shown: "That email is already registered" },
    { message: "User ALREADY exists", shown: "That email is already registered" },
    { message: "Service is sleeping", shown: "Service is sleeping" },
    { message: "", shown: "Can't reach the server. Check your connection." },
  ];
  for (const c of mapping) {
    test(`a failure "${c.message}" shows "${c.shown}" and keeps the form`, async () => {
      const page = await openMain(browser, signedOut(), { answers: { auth_login: { pending: true } } });
      await switchTo(page, "login");
      await fill(page, { email: "anna@example.com", password: "secret1" });
      await page.click("#auth-submit");
      assert.equal(await page.locator("#auth-submit.loading").count(), 1, await textOf(page, "#auth-error"));
      await page.evaluate((m) => window.__settle("auth_login", { error: m }), c.message);
      await page.waitForFunction(() => !document.querySelector("#auth-submit.loading"));
      assert.equal(await textOf(page, "#auth-error"), c.shown);
      assert.equal(await page.inputValue("#email"), "anna@example.com");
      assert.equal(await page.inputValue("#password"), "secret1");
      await finish(page);
    });
  }

  test("success goes to onboarding or to the overview, and offers due feedback once", async () => {
    for (const [reply, screen] of [[dashboard({ onboardingComplete: false }), "onboarding"], [dashboard({ feedbackDue: true }), "dashboard"]]) {
      const page = await openMain(browser, signedOut(), { clock: true, answers: { auth_register: { value: reply } } });
      await fill(page, { name: "Anna", email: "anna@example.com", password: "secret1" });
      await page.click("#auth-submit");
      await waitForScreen(page, screen);
      await page.clock.runFor(700);
      assert.equal(await page.locator("#modal .stars").count(), reply.feedbackDue ? 1 : 0);
      await finish(page);
    }
  });

  test("screenshots: register and login, in both languages", async () => {
    for (const locale of ["en-US", "ru-RU"]) {
      const page = await openMain(browser, signedOut(), { locale, reducedMotion: "reduce" });
      const suffix = locale === "en-US" ? "" : "-ru";
      await screenshot(page, "main-signin-register" + suffix);
      await switchTo(page, "login");
      await page.fill("#email", "anna@example");
      await page.fill("#password", "secret1");
      await page.click("#auth-submit");
      assert.equal(await textOf(page, "#auth-error"), locale === "en-US" ? "Enter a valid email" : "Введите корректный email");
      await screenshot(page, "main-signin-login" + suffix);
      await finish(page);
    }
  });
});

describe("overview", () => {
  test("greets the first word of the trimmed name, or no name at all", async () => {
    const cases = [["  Anna Maria Petrova", "Hi, Anna"], ["", "Hi there"], ["   ", "Hi there"], ["<b>Bob</b> Jr", "Hi, <b>Bob</b>"]];
    const page = await openMain(browser, dashboard());
    for (const [name, greeting] of cases) {
      await emit(page, "usage-updated", dashboard({ user: { id: "u", email: "e@x.io", name } }));
      assert.equal((await textOf(page, ".greeting")).replace(/\s*👋\s*$/, ""), greeting);
    }
    await finish(page);
  });

  test("count words for transcriptions", async () => {
    const russian = [[1, "транскрипция"], [2, "транскрипции"], [4, "транскрипции"], [5, "транскрипций"], [11, "транскрипций"],
      [12, "транскрипций"], [14, "транскрипций"], [21, "транскрипция"], [22, "транскрипции"], [111, "транскрипций"],
      [104, "транскрипции"], [1001, "транскрипция"]];
    const english = [[1, "transcription"], [2, "transcriptions"], [11, "transcriptions"], [21, "transcriptions"]];
    for (const [locale, table] of [["ru-RU", russian], ["en-US", english]]) {
      const page = await openMain(browser, dashboard(), { locale });
      for (const [n, word] of table) {
        await emit(page, "usage-updated", dashboard({ usageTotal: n }));
        assert.equal(await textOf(page, ".usage-noun"), word, `${n}`);
      }
      await finish(page);
    }
  });

  test("screenshots: empty and with usage", async () => {
    const page = await openMain(browser, dashboard({ usageTotal: 0 }), { reducedMotion: "reduce" });
    assert.match(await textOf(page, ".usage-empty"), /Nothing yet/);
    await screenshot(page, "main-overview-empty");
    await emit(page, "usage-updated", dashboard({ usageTotal: 1284 }));
    await screenshot(page, "main-overview-usage");
    await finish(page);
  });

  test("the title bar's buttons hide and minimise the window", async () => {
    const page = await openMain(browser, dashboard());
    await page.click("#btn-close");
    await page.click("#btn-min");
    const made = await calls(page);
    assert.ok(made.includes("win_hide") && made.includes("win_minimize"));
    await finish(page);
  });
});

describe("preview mode", () => {
  test("without the bridge the page shows the sample dashboard and every screen works", async () => {
    const page = await openPage(browser, "main.html", { bridge: false, viewport: { width: 460, height: 800 } });
    await waitForScreen(page, "dashboard");
    for (const route of ["dictionary", "history", "settings", "dashboard"]) {
      await page.click(`.tab[data-route="${route}"]`);
      await waitForScreen(page, route);
    }
    await page.click('.tab[data-route="settings"]');
    await page.waitForSelector(".ticket");
    // A sample of each outcome; the one not recognised keeps its recording and can be retried.
    await page.click('.tab[data-route="history"]');
    await page.waitForSelector(".entry");
    assert.deepEqual(new Set(await page.locator(".entry").evaluateAll((all) => all.map((e) => e.dataset.outcome))),
      new Set(["confirmed", "unconfirmed", "mismatch", "not_typed", "recognition_failed"]));
    await page.click('[data-action="retry"]');
    await page.waitForFunction(() => !document.querySelector('[data-action="retry"]'));
    await finish(page);
  });
});
