// Onboarding and the permissions section: the steps, the single permission poll, the warnings.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { launch, screenshot } from "./harness.mjs";
import {
  answer, calls, countOf, dashboard, flush, openMain, screenSettled, textOf, waitForCalls, waitForScreen, waitForStep,
  finish,
} from "./main-fixture.mjs";

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const newUser = () => dashboard({ onboardingComplete: false });
const next = async (page) => {
  await page.click("#ob-next");
  await screenSettled(page);
};

// Calls of the status commands only, in order: which check the poll is running.
const statusCalls = async (page) =>
  (await calls(page)).filter((c) => c === "accessibility_status" || c === "microphone_status");

describe("onboarding", () => {
  test("walks six steps forward and back, with Back only on steps 1 to 4; screenshots of each step", async () => {
    for (const locale of ["en-US", "ru-RU"]) {
      const page = await openMain(browser, newUser(), {
        locale, reducedMotion: "reduce",
        answers: { accessibility_status: { value: false }, microphone_status: { value: false },
          accessibility_diagnostics: { value: { issue: "not_trusted", executablePath: "/usr/bin/sayvo",
            hint: "Enable Sayvo in the accessibility settings." } } },
      });
      const kickers = [];
      for (let step = 0; step < 6; step += 1) {
        await waitForStep(page, step);
        kickers.push(await textOf(page, ".kicker"));
        assert.equal(await page.locator("#ob-back").count(), step >= 1 && step <= 4 ? 1 : 0, `Back on step ${step}`);
        assert.equal(await page.locator(".ob-dots i.current").count(), 1);
        // The picture is taken once the step is ready: Next has the focus and a status box has its answer.
        await page.waitForFunction(() => document.activeElement.id === "ob-next"
          && document.getElementById("ob-status")?.dataset.state !== "unknown");
        if (locale === "en-US" || step === 3) await screenshot(page, `main-onboarding-${step}${locale === "en-US" ? "" : "-ru"}`);
        if (step < 5) await next(page);
      }
      assert.equal(kickers[0], locale === "en-US" ? "STEP 1 OF 6" : "ШАГ 1 ИЗ 6");
      assert.equal(await textOf(page, "#ob-next"), locale === "en-US" ? "Start using Sayvo" : "Начать пользоваться");
      await page.click("#ob-back").catch(() => {});  // absent on the last step
      await finish(page);
    }
  });

  test("Russian shows the English microphone hint; the step's texts are Russian", async () => {
    const page = await openMain(browser, newUser(), { locale: "ru-RU" });
    await page.evaluate(() => {});
    for (let i = 0; i < 3; i += 1) await next(page);
    await waitForStep(page, 3);
    assert.equal(await textOf(page, ".ob-step h1"), "Микрофон");
    assert.equal(await textOf(page, ".ob-step .hint"), "Allow the microphone — dictation won't work without it.");
    assert.equal(await textOf(page, "#ob-back"), "Назад");
    await finish(page);
  });

  test("step 2 asks for trust, then polls; granting turns the box mint and hides the hint", async () => {
    const page = await openMain(browser, newUser(), {
      clock: true,
      answers: { accessibility_status: { value: false },
        accessibility_diagnostics: { value: { issue: "not_trusted", executablePath: "", hint: "<b>Turn it on</b>" } } },
    });
    await next(page);
    await next(page);
    await page.waitForFunction(() => document.getElementById("ob-status").dataset.state === "needed");
    assert.equal(await textOf(page, "#ob-status"), "Needs permission");
    assert.equal(await textOf(page, "#ob-warning"), "<b>Turn it on</b>", "the hint is text, not markup");
    const made = await calls(page);
    assert.ok(made.indexOf("request_accessibility_trust") < made.indexOf("accessibility_status"));
    await answer(page, "accessibility_status", { value: true });
    await page.clock.runFor(1500);
    await page.waitForFunction(() => document.getElementById("ob-status").dataset.state === "granted");
    assert.equal(await textOf(page, "#ob-status"), "Granted");
    assert.equal(await page.locator("#ob-warning").isHidden(), true);
    await page.click("#ob-open-settings");
    assert.ok((await calls(page)).includes("open_accessibility_settings"));
    await finish(page);
  });

  test("one poll at a time: step 2 → 3 swaps the Accessibility poll for the microphone poll; other steps stop it", async () => {
    const page = await openMain(browser, newUser(), {
      clock: true, answers: { accessibility_status: { value: false }, microphone_status: { value: false } },
    });
    await next(page);
    await next(page);
    await waitForCalls(page, "accessibility_status", 1);
    await page.clock.runFor(1500);
    assert.deepEqual(await statusCalls(page), ["accessibility_status", "accessibility_status"], "at once, then after 1.5 s");
    await next(page);
    await page.clock.runFor(3000);
    assert.deepEqual((await statusCalls(page)).slice(2), ["microphone_status", "microphone_status", "microphone_status"],
      "at once, then every 1.5 s");
    assert.equal(await countOf(page, "prepare_microphone_access"), 1, "once the step is painted");
    await next(page);
    await page.clock.runFor(3000);
    assert.equal((await statusCalls(page)).length, 5, "no poll on step 4");
    await finish(page);
  });

  test("a slow status answer is not asked again until it arrives", async () => {
    const page = await openMain(browser, newUser(), { clock: true, answers: { accessibility_status: { pending: true } } });
    await next(page);
    await next(page);
    await waitForCalls(page, "accessibility_status", 1);
    await page.clock.runFor(4500);
    assert.equal(await countOf(page, "accessibility_status"), 1);
    await finish(page);
  });

  test("a late Accessibility answer does not paint over the Microphone step", async () => {
    const page = await openMain(browser, newUser(), {
      answers: { accessibility_status: { pending: true }, microphone_status: { value: false } },
    });
    await next(page);
    await next(page);
    await page.waitForFunction(() => window.__calls.some((c) => c.command === "accessibility_status"));
    await next(page);
    await page.waitForFunction(() => document.getElementById("ob-status").dataset.state === "needed");
    await page.evaluate(() => window.__settle("accessibility_status", { value: true }));
    await flush(page);
    assert.equal(await page.evaluate(() => document.getElementById("ob-status").dataset.state), "needed");
    assert.equal(await textOf(page, "#ob-status"), "Needs permission");
    await finish(page);
  });

  test("becoming visible re-checks the step at once", async () => {
    const page = await openMain(browser, newUser(), { answers: { microphone_status: { value: false } } });
    for (let i = 0; i < 3; i += 1) await next(page);
    await page.waitForFunction(() => document.getElementById("ob-status").dataset.state === "needed");
    await page.waitForFunction(() => window.__calls.some((c) => c.command === "prepare_microphone_access"));
    await answer(page, "microphone_status", { value: true });
    // Counted in the same turn as the event, so the regular 1.5 s poll cannot be mistaken for the re-check.
    const asked = await page.evaluate(() => {
      const count = (command) => window.__calls.filter((c) => c.command === command).length;
      const before = { prepare: count("prepare_microphone_access"), status: count("microphone_status") };
      document.dispatchEvent(new Event("visibilitychange"));
      return { prepare: count("prepare_microphone_access") - before.prepare, status: count("microphone_status") - before.status };
    });
    assert.deepEqual(asked, { prepare: 1, status: 1 });
    await page.waitForFunction(() => document.getElementById("ob-status").dataset.state === "granted");
    await finish(page);
  });

  test("finishing completes onboarding and shows the overview, even when completing fails", async () => {
    for (const outcome of [{ value: dashboard({ usageTotal: 4 }) }, { error: "disk full" }]) {
      const page = await openMain(browser, newUser(), { answers: { complete_onboarding: outcome } });
      for (let i = 0; i < 5; i += 1) await next(page);
      await waitForStep(page, 5);
      await next(page);
      await waitForScreen(page, "dashboard");
      assert.equal(await countOf(page, "complete_onboarding"), 1);
      assert.equal(await page.locator("#tabbar").isHidden(), false);
      await finish(page);
    }
  });
});

describe("permissions section", () => {
  // Start-up sees every permission granted (so it stays on the overview); then the answers change. The poll's
  // ticks come from the test's clock.
  const openSettings = async (answers) => {
    const page = await openMain(browser, dashboard(), { clock: true });
    for (const [command, outcome] of Object.entries(answers)) await answer(page, command, outcome);
    await page.click('.tab[data-route="settings"]');
    await waitForScreen(page, "settings");
    return page;
  };
  const warningText = (page) => page.locator("#perm-warning p").innerText();

  const warnings = [
    { name: "stale grant, even when granted", granted: true, report: { issue: "stale_grant", executablePath: "/x", hint: "h" },
      text: /older Sayvo copy/ },
    { name: "ad-hoc rebuild", granted: false, report: { issue: "adhoc_rebuild", executablePath: "/x", hint: "h" },
      text: /not Developer ID signed/ },
    { name: "the executable's path", granted: false, report: { issue: "not_trusted", executablePath: "/opt/<sayvo>/bin", hint: "h" },
      text: /^Enable access for this exact app: \/opt\/<sayvo>\/bin$/ },
    { name: "the hint, line breaks kept", granted: false, report: { issue: "not_trusted", executablePath: "", hint: "first\nsecond" },
      text: /^first\nsecond$/ },
    { name: "a Wayland session, even when granted", granted: true, report: { issue: "wayland", executablePath: "/x", hint: "h" },
      text: /^This is a Wayland session\. Sayvo runs through XWayland/ },
    { name: "nothing when granted", granted: true, report: { issue: "ok", executablePath: "/x", hint: "h" }, text: null },
  ];
  for (const c of warnings) {
    test(`warning: ${c.name}`, async () => {
      const page = await openSettings({ accessibility_status: { value: c.granted }, accessibility_diagnostics: { value: c.report } });
      await page.waitForFunction(() => document.getElementById("perm-accessibility").dataset.state !== "unknown");
      if (c.text) {
        assert.match(await warningText(page), c.text);
        assert.equal(await page.locator("#perm-warning img, #perm-warning sayvo").count(), 0);
      } else {
        assert.equal(await page.locator("#perm-warning").isHidden(), true);
      }
      await finish(page);
    });
  }

  test("statuses show Granted or a Fix button whose calls match the row; refreshed every 1.5 s", async () => {
    const page = await openSettings({ accessibility_status: { value: false }, microphone_status: { value: false },
      input_monitoring_status: { value: false }, accessibility_diagnostics: { error: "x" } });
    await page.waitForSelector("#perm-input-monitoring button");
    await screenshot(page, "main-settings-permissions-needed");
    const fixes = [
      ["accessibility", ["request_accessibility_trust", "open_accessibility_settings"]],
      ["microphone", ["prepare_microphone_access", "open_microphone_settings"]],
      ["input-monitoring", ["open_input_monitoring_settings"]],
    ];
    const fixCommands = new Set(fixes.flatMap(([, commands]) => commands));
    for (const [row, expected] of fixes) {
      await page.evaluate(() => { window.__calls.length = 0; });
      await page.click(`#perm-${row} button`);
      await flush(page);
      assert.deepEqual((await calls(page)).filter((c) => fixCommands.has(c)), expected, row);
    }
    await answer(page, "microphone_status", { value: true });
    await page.clock.runFor(1500);
    await page.waitForFunction(() => document.getElementById("perm-microphone").innerText === "Granted");
    assert.equal(await page.locator("#perm-warning").isHidden(), true, "without diagnostics the box stays as it was");
    await page.click('.tab[data-route="dictionary"]');
    const asked = await countOf(page, "input_monitoring_status");
    await page.clock.runFor(3000);
    assert.equal(await countOf(page, "input_monitoring_status"), asked, "leaving settings stops the refresh");
    await finish(page);
  });

  test("becoming visible on settings rebuilds the microphone stream and refreshes", async () => {
    const page = await openSettings({});
    await page.waitForFunction(() => document.getElementById("perm-input-monitoring").dataset.state !== "unknown");
    const before = await countOf(page, "input_monitoring_status");
    await page.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
    await waitForCalls(page, "input_monitoring_status", before + 1);
    assert.equal(await countOf(page, "prepare_microphone_access"), 1);
    assert.equal(await countOf(page, "input_monitoring_status"), before + 1);
    await finish(page);
  });
});
