// The pages on Linux: no macOS words, the onboarding without the trust step and with the push-to-talk key, and
// the settings that only Linux has. The designed macOS texts stay where the shell says macOS or says nothing.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { emit, launch, screenshot } from "./harness.mjs";
import {
  answer, argsOf, calls, countOf, dashboard, flush, openMain, screenSettled, signedOut, textOf, waitForScreen,
  waitForStep, finish,
} from "./main-fixture.mjs";

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const LOCALES = [["en-US", ""], ["ru-RU", "-ru"]];
const LOCAL_ENGINE = { engine: "pocketsphinx", languages: ["en"], local: true };

const openLinux = (state, options = {}) =>
  openMain(browser, state, { platform: "linux", reducedMotion: "reduce", ...options });

const next = async (page) => {
  await page.click("#ob-next");
  await screenSettled(page);
};

const goTo = async (page, route) => {
  await page.click(`.tab[data-route="${route}"]`);
  await waitForScreen(page, route);
  await screenSettled(page);
};

// What a person reads: the text on screen and the words that only show on hover, in an empty field or to a reader.
const readable = (page) => page.evaluate(() => [document.body.innerText,
  ...Array.from(document.querySelectorAll("[placeholder], [title], [aria-label]"), (element) =>
    ["placeholder", "title", "aria-label"].map((name) => element.getAttribute(name) || "").join(" "))].join("\n"));

const MAC_WORDS = ["macOS", "⌥", "Mac", "/Applications", "xattr", "System Settings"];

describe("platform texts", () => {
  test("no screen nor onboarding step names a macOS thing on Linux, in either language", async () => {
    for (const [locale] of LOCALES) {
      const page = await openLinux(signedOut(), {
        locale,
        answers: { accessibility_status: { value: false }, microphone_status: { value: false },
          complete_onboarding: { value: dashboard({ trayNoticeDue: true, startAtLogin: false }) },
          accessibility_diagnostics: { value: { issue: "needs_grant", executablePath: "/Applications/Sayvo.app",
            hint: "Enable Sayvo in System Settings on this Mac" } },
          history_list: { value: { enabled: true, entries: [{ id: "h1", at: 1, durationMs: 2000, text: "", app: null,
            outcome: "recognition_failed", recording: true }] } } },
      });
      const look = async (view) => {
        await flush(page);
        const text = await readable(page);
        assert.ok(text.length > 60, `${locale} ${view}: the screen is drawn`);
        for (const word of MAC_WORDS) assert.ok(!text.includes(word), `${locale} ${view} shows "${word}":\n${text}`);
      };
      await look("register");
      await page.click('.segmented button[data-mode="login"]');
      await look("login");
      await emit(page, "session-changed", dashboard({ onboardingComplete: false }));
      for (let step = 0; step < 6; step += 1) {
        await waitForStep(page, step);
        await page.waitForFunction(() => document.getElementById("ob-status")?.dataset.state !== "unknown");
        await look(`step ${step}`);
        await next(page);
      }
      await waitForScreen(page, "dashboard");
      await look("overview with the tray note");
      await goTo(page, "dictionary");
      await look("empty dictionary");
      await emit(page, "session-changed", dashboard({ dictionary: ["Sayvo"] }));
      await look("dictionary");
      await emit(page, "session-changed", dashboard({ polish: false }));
      await look("locked dictionary");
      await goTo(page, "history");
      await page.waitForSelector(".entry");
      await look("history");
      await page.click('[data-action="clear"]');
      await look("clearing the history");
      await page.click("#clear-cancel");
      await answer(page, "history_list", { value: { enabled: false, entries: [] } });
      await goTo(page, "dashboard");
      await goTo(page, "history");
      await page.waitForSelector(".callout");
      await look("history off");
      for (const issue of ["needs_grant", "wayland"]) {
        await answer(page, "accessibility_diagnostics", { value: { issue, executablePath: "/Applications/Sayvo.app",
          hint: "Open System Settings on this Mac" } });
        await goTo(page, "settings");
        await page.waitForSelector("#perm-warning:not([hidden])");
        await look(`settings, ${issue}`);
        await goTo(page, "dashboard");
      }
      await finish(page);
    }
  });

  // Without the member the shell is an older one or not ours: the pages keep the texts they were designed with.
  for (const platform of ["macos", null]) {
    test(`platform ${platform}: the designed macOS texts and rows`, async () => {
      const page = await openMain(browser, dashboard({ onboardingComplete: false, startAtLogin: false }),
        { platform, reducedMotion: "reduce" });
      assert.match(await textOf(page, ".ob-step .sub"), /^A macOS voice keyboard/);
      await next(page);
      assert.equal(await textOf(page, ".ob-step h1"), "macOS trust");
      assert.match(await textOf(page, ".ob-step"), /xattr -cr \/Applications\/Sayvo\.app/);
      for (let i = 0; i < 4; i += 1) await next(page);
      assert.equal(await textOf(page, ".ob-step .sub"), "Hold ⌥ in any app — Notes, Slack, browser.");
      await next(page);
      await waitForScreen(page, "dashboard");
      assert.equal(await textOf(page, ".usage-empty"), "Nothing yet — hold ⌥ and say something.");
      await goTo(page, "settings");
      await page.waitForSelector("#perm-input-monitoring");
      await page.waitForSelector('#model-row[data-state="known"]');
      assert.equal(await page.locator("#key-choice, #quit").count(), 0);
      assert.match(await textOf(page, "#model-row"), /Russian \+ English, automatic\s+RU \+ EN/);
      await goTo(page, "dictionary");
      await emit(page, "session-changed", dashboard({ dictionary: ["Sayvo"] }));
      assert.equal(await textOf(page, ".note"), "Saved on this Mac and used when cleaning up your text.");
      await finish(page);
    });
  }
});

describe("onboarding on Linux", () => {
  test("six steps in order, numbered alike in both languages; screenshots of each", async () => {
    for (const [locale, suffix] of LOCALES) {
      const page = await openLinux(dashboard({ onboardingComplete: false, triggerKey: "right_alt" }), {
        locale, answers: { accessibility_status: { value: false } },
      });
      const walked = [];
      for (let step = 0; step < 6; step += 1) {
        await waitForStep(page, step);
        walked.push([await page.getAttribute(".ob-step", "data-name"), await textOf(page, ".kicker")]);
        await page.waitForFunction(() => document.getElementById("ob-status")?.dataset.state !== "unknown");
        await screenshot(page, `main-linux-onboarding-${step}${suffix}`);
        if (step < 5) await next(page);
      }
      const kicker = (n) => (locale === "en-US" ? `STEP ${n} OF 6` : `ШАГ ${n} ИЗ 6`);
      assert.deepEqual(walked, ["welcome", "accessibility", "microphone", "key", "try", "done"]
        .map((name, index) => [name, kicker(index + 1)]));
      assert.match(await textOf(page, ".ob-step .sub"),
        locale === "en-US" ? /^Hold Right Alt in any app — a text editor/ : /^Зажимайте правый Alt в любом приложении/);
      await finish(page);
    }
  });

  test("the accessibility step turns the bus on only when asked, and never shows the native hint", async () => {
    const page = await openLinux(dashboard({ onboardingComplete: false }), {
      clock: true,
      answers: { accessibility_status: { value: false },
        accessibility_diagnostics: { value: { issue: "needs_grant", executablePath: "/usr/bin/sayvo", hint: "native words" } } },
    });
    await next(page);
    await page.waitForFunction(() => document.getElementById("ob-status").dataset.state === "needed");
    assert.equal(await textOf(page, "#ob-status"), "Turned off");
    assert.equal(await page.locator("#ob-warning").isHidden(), true);
    assert.equal(await countOf(page, "request_accessibility_trust"), 0, "not on entering");
    await page.click("#ob-turn-on");
    assert.equal(await countOf(page, "request_accessibility_trust"), 1);
    await answer(page, "accessibility_status", { value: true });
    await page.clock.runFor(1500);
    await page.waitForFunction(() => document.getElementById("ob-status").dataset.state === "granted");
    assert.equal(await textOf(page, "#ob-status"), "Turned on");
    assert.equal(await page.locator("#ob-turn-on").isHidden(), true);
    // On, yet the focus cannot be read: the application the user types in joined before the bus was on.
    assert.match(await textOf(page, "#ob-warning"), /^Sayvo can't see where the caret is/);
    await answer(page, "accessibility_diagnostics", { value: { issue: "wayland", executablePath: "", hint: "native words" } });
    await page.clock.runFor(1500);
    await page.waitForFunction(() => /Wayland session/.test(document.getElementById("ob-warning").textContent));
    assert.equal(await countOf(page, "open_accessibility_settings"), 0);
    await finish(page);
  });

  test("the key step: the current key chosen, a refusal keeps it, a choice is sent, a press lights the key", async () => {
    const page = await openLinux(dashboard({ onboardingComplete: false, triggerKey: "right_ctrl" }), {
      answers: { set_trigger_key: { error: "Right Alt is taken by the keyboard layout" } },
    });
    for (let i = 0; i < 3; i += 1) await next(page);
    await waitForStep(page, 3);
    const chosen = () => page.getAttribute('#key-choice [aria-checked="true"]', "data-key");
    assert.equal(await chosen(), "right_ctrl");
    assert.equal(await textOf(page, "#ob-status"), "Press Right Ctrl now to check it.");
    await emit(page, "ptt-stop");
    assert.equal(await page.getAttribute("#ob-status", "data-state"), "waiting", "a release alone proves nothing");

    await page.click('#key-choice [data-key="right_alt"]');
    await page.waitForFunction(() => document.getElementById("key-error").textContent !== "");
    assert.equal(await textOf(page, "#key-error"), "Right Alt is taken by the keyboard layout");
    assert.equal(await chosen(), "right_ctrl");
    assert.equal(await textOf(page, "#key-cap"), "Right Ctrl");

    await answer(page, "set_trigger_key", { value: null });
    await page.click('#key-choice [data-key="ctrl_alt"]');
    await page.waitForFunction(() => document.getElementById("key-cap").textContent === "Ctrl+Alt");
    assert.deepEqual(await argsOf(page, "set_trigger_key"), [{ key: "right_alt" }, { key: "ctrl_alt" }]);
    assert.equal(await chosen(), "ctrl_alt");
    assert.equal(await page.locator("#key-error").isHidden(), true);
    assert.equal(await textOf(page, "#ob-status"), "Press Ctrl+Alt now to check it.");

    await emit(page, "ptt-start");
    assert.equal(await page.getAttribute("#ob-status", "data-state"), "granted");
    assert.equal(await textOf(page, "#ob-status"), "Got it — Ctrl+Alt works.");
    assert.match(await page.getAttribute("#key-cap", "class"), /\bdown\b/);
    await screenshot(page, "main-linux-onboarding-key-held");
    await emit(page, "ptt-stop");
    assert.doesNotMatch(await page.getAttribute("#key-cap", "class"), /\bdown\b/);
    assert.equal(await page.getAttribute("#ob-status", "data-state"), "granted", "the success stays after the release");

    await next(page);
    assert.match(await textOf(page, ".ob-step .sub"), /hold Ctrl\+Alt and speak/);
    await emit(page, "ptt-start");  // a press on another step changes nothing there
    await finish(page);
  });
});

describe("settings on Linux", () => {
  // Start-up sees Accessibility granted (else it would lead to onboarding); the answer given here comes after.
  const openSettings = async (state, { answers = {}, ...options } = {}) => {
    const { accessibility_status: accessibility, ...atStart } = answers;
    const page = await openLinux(state, { answers: atStart, ...options });
    if (accessibility) await answer(page, "accessibility_status", accessibility);
    await goTo(page, "settings");
    return page;
  };

  test("the push-to-talk key: sent, a refusal keeps the old key, and a late refusal never undoes a later choice", async () => {
    const page = await openSettings(dashboard(), { answers: { set_trigger_key: { pending: true } } });
    const chosen = () => page.getAttribute('#key-choice [aria-checked="true"]', "data-key");
    assert.equal(await chosen(), "alt", "no member: either Alt");
    await page.click('#key-choice [data-key="right_alt"]');
    await page.click('#key-choice [data-key="right_ctrl"]');
    assert.deepEqual(await argsOf(page, "set_trigger_key"), [{ key: "right_alt" }, { key: "right_ctrl" }]);
    await page.evaluate(() => window.__settle("set_trigger_key", { error: "busy" }));
    await flush(page);
    assert.equal(await chosen(), "right_ctrl");
    assert.equal(await page.locator("#key-error").isHidden(), true);
    await page.evaluate(() => window.__settle("set_trigger_key", { error: "The key could not be grabbed" }));
    await page.waitForFunction(() => document.getElementById("key-error").textContent !== "");
    assert.equal(await textOf(page, "#key-error"), "The key could not be grabbed");
    assert.equal(await chosen(), "alt");
    await screenshot(page, "main-linux-settings-key-refused");

    await page.click('#key-choice [data-key="right_ctrl"]');
    await page.evaluate(() => window.__settle("set_trigger_key", { value: null }));
    await flush(page);
    await goTo(page, "dashboard");
    assert.equal(await textOf(page, ".usage-empty"), "Nothing yet — hold Right Ctrl and say something.");
    assert.equal(await textOf(page, ".tip kbd"), "Right Ctrl");
    await finish(page);
  });

  const recognizers = [
    { name: "a local engine", locale: "en-US", reply: { value: LOCAL_ENGINE }, sub: "English, on this computer", badge: "EN" },
    { name: "a local engine, in Russian", locale: "ru-RU", reply: { value: LOCAL_ENGINE }, sub: "Английский, на этом компьютере",
      badge: "EN" },
    { name: "a remote engine, named as text", locale: "en-US",
      reply: { value: { engine: "<b>cloud</b>", languages: ["ru-RU", "en", "ru"], local: false } },
      sub: "<b>cloud</b>", badge: "RU + EN" },
    { name: "a remote engine without languages", locale: "en-US", reply: { value: { engine: "whisper", local: false } },
      sub: "whisper", badge: null },
    { name: "no description", locale: "en-US", reply: { value: null }, sub: "Russian + English, automatic", badge: "RU + EN" },
    { name: "a failed question", locale: "ru-RU", reply: { error: "no service" }, sub: "Русский + английский, авто", badge: "RU + EN" },
  ];
  for (const c of recognizers) {
    test(`the recognition model row and the overview's badge: ${c.name}`, async () => {
      const page = await openSettings(dashboard(), { locale: c.locale, answers: { recognizer_info: c.reply } });
      await page.waitForSelector('#model-row[data-state="known"]');
      assert.equal(await textOf(page, "#model-sub"), c.sub);
      for (const badge of ["#model-row .pill", ".section-title .badge"]) {
        if (c.badge === null) assert.equal(await page.locator(badge).isHidden(), true, badge);
        else assert.equal(await textOf(page, badge), c.badge, badge);
        if (badge.startsWith("#model-row")) await goTo(page, "dashboard");
      }
      await finish(page);
    });
  }

  test("start at login: no row without the member; a refusal flips the switch back and says why", async () => {
    const without = await openSettings(dashboard());
    assert.equal(await without.locator("#login-switch").count(), 0);
    await finish(without);

    const page = await openSettings(dashboard({ startAtLogin: true }),
      { answers: { set_start_at_login: { error: "Cannot write ~/.config/autostart" } } });
    await page.click("#login-switch");
    await page.waitForFunction(() => document.getElementById("login-error").textContent !== "");
    assert.equal(await page.getAttribute("#login-switch", "aria-checked"), "true");
    assert.equal(await textOf(page, "#login-error"), "Cannot write ~/.config/autostart");
    await answer(page, "set_start_at_login", { value: null });
    await page.click("#login-switch");
    await flush(page);
    assert.equal(await page.getAttribute("#login-switch", "aria-checked"), "false");
    assert.equal(await page.locator("#login-error").isHidden(), true);
    assert.deepEqual(await argsOf(page, "set_start_at_login"), [{ enabled: false }, { enabled: false }]);
    await goTo(page, "dashboard");
    await goTo(page, "settings");
    assert.equal(await page.getAttribute("#login-switch", "aria-checked"), "false", "the next visit shows the stored value");
    // A dictation's dashboard does not carry the desktop's settings: the switch keeps its place.
    await emit(page, "session-changed", dashboard({ usageTotal: 9 }));
    assert.equal(await page.getAttribute("#login-switch", "aria-checked"), "false");
    await finish(page);
  });

  test("Quit sends quit_app", async () => {
    const page = await openSettings(dashboard());
    await page.click("#quit");
    assert.equal(await countOf(page, "quit_app"), 1);
    await finish(page);
  });

  const warnings = [
    { name: "the bus off", granted: false, issue: "needs_grant", text: /^Sayvo can't see where the caret is/ },
    { name: "the focus unreadable while on", granted: true, issue: "needs_grant", text: /^Sayvo can't see where the caret is/ },
    { name: "a Wayland session", granted: true, issue: "wayland", text: /^This is a Wayland session/ },
    { name: "nothing when all is well", granted: true, issue: "ok", text: null },
  ];
  for (const c of warnings) {
    test(`permissions: ${c.name}, in the page's words, without a button`, async () => {
      const page = await openSettings(dashboard(), { answers: { accessibility_status: { value: c.granted },
        accessibility_diagnostics: { value: { issue: c.issue, executablePath: "/usr/bin/sayvo", hint: "native words" } } } });
      await page.waitForFunction(() => document.getElementById("perm-accessibility").dataset.state !== "unknown");
      if (c.text) {
        assert.match(await textOf(page, "#perm-warning"), c.text);
        assert.equal(await page.locator("#perm-warning button").count(), 0);
      } else {
        assert.equal(await page.locator("#perm-warning").isHidden(), true);
      }
      assert.doesNotMatch(await textOf(page, "#permissions"), /native words|\/usr\/bin\/sayvo/);
      await finish(page);
    });
  }

  test("permissions: Fix only turns the bus on; there is no Input Monitoring to check", async () => {
    const page = await openSettings(dashboard(), { answers: { accessibility_status: { value: false } } });
    await page.waitForSelector("#perm-accessibility button");
    await page.evaluate(() => { window.__calls.length = 0; });
    await page.click("#perm-accessibility button");
    await flush(page);
    assert.deepEqual((await calls(page)).filter((c) => c.includes("accessibility") && c !== "accessibility_status"
      && c !== "accessibility_diagnostics"), ["request_accessibility_trust"]);
    assert.equal(await page.locator("#perm-input-monitoring").count(), 0);
    assert.equal(await countOf(page, "input_monitoring_status"), 0);
    await finish(page);
  });

  test("screenshots: settings from top to bottom, in both languages", async () => {
    for (const [locale, suffix] of LOCALES) {
      const page = await openSettings(dashboard({ triggerKey: "right_alt", startAtLogin: true }), {
        locale, answers: { recognizer_info: { value: LOCAL_ENGINE }, accessibility_status: { value: false },
          accessibility_diagnostics: { value: { issue: "needs_grant", executablePath: "", hint: "" } } },
      });
      await page.waitForFunction(() => !document.querySelector('#view [data-state="unknown"]')
        && document.getElementById("ticket-list").innerText !== "…");
      await screenshot(page, "main-linux-settings" + suffix);
      await page.locator("#quit").scrollIntoViewIfNeeded();
      await screenshot(page, "main-linux-settings-end" + suffix);
      await finish(page);
    }
  });
});

describe("overview on Linux", () => {
  const NOTES = [
    { id: "tray", due: "trayNoticeDue", seen: "tray_notice_seen",
      starts: { "en-US": /^No tray icon on this desktop/, "ru-RU": /^На этом рабочем столе нет значка/ } },
    { id: "keyring", due: "keyringNoticeDue", seen: "keyring_notice_seen",
      starts: { "en-US": /^This desktop has no keyring/, "ru-RU": /^На этом рабочем столе нет связки ключей/ } },
  ];

  test("each one-time note shows while due, and its close button says it was seen and removes it for good", async () => {
    for (const [locale, suffix] of LOCALES) {
      const page = await openLinux(dashboard({ trayNoticeDue: true, keyringNoticeDue: true, triggerKey: "right_alt" }), { locale });
      for (const note of NOTES) assert.match(await textOf(page, `#${note.id}-note`), note.starts[locale]);
      await screenshot(page, "main-linux-overview" + suffix);
      for (const note of NOTES) {
        await page.click(`#${note.id}-note-close`);
        assert.equal(await page.locator(`#${note.id}-note`).count(), 0);
        assert.equal(await countOf(page, note.seen), 1);
      }
      // The application may still report them due until it has stored the answer.
      await emit(page, "usage-updated", dashboard({ trayNoticeDue: true, keyringNoticeDue: true, usageTotal: 3 }));
      assert.equal(await page.locator(".tray-note").count(), 0);
      await finish(page);
    }
  });

  test("no note when the member is absent or false", async () => {
    const page = await openLinux(dashboard());
    assert.equal(await page.locator(".tray-note").count(), 0);
    await emit(page, "usage-updated", dashboard({ trayNoticeDue: false, keyringNoticeDue: false }));
    assert.equal(await page.locator(".tray-note").count(), 0);
    await finish(page);
  });

  test("screenshots: the dictionary in both languages", async () => {
    for (const [locale, suffix] of LOCALES) {
      const page = await openLinux(dashboard({ dictionary: ["Sayvo", "Kubernetes", "PostgreSQL"] }), { locale });
      await goTo(page, "dictionary");
      assert.match(await textOf(page, ".note"), locale === "en-US" ? /^Saved on this computer/ : /^Слова хранятся на этом компьютере/);
      await screenshot(page, "main-linux-dictionary" + suffix);
      await finish(page);
    }
  });
});
