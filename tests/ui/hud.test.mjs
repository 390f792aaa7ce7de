// The HUD page: its state machine, the labels of failed dictations, ignored presses, level input and theme.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { answer, calls, emit, launch, openPage, screenshot } from "./harness.mjs";

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const hudState = (page) => page.evaluate(() => document.getElementById("hud").className);
const label = (page) => page.evaluate(() => document.getElementById("fail-reason").textContent);
const waitForState = (page, state) =>
  page.waitForFunction((s) => document.getElementById("hud").className === "hud " + s, state, { timeout: 5000 });
// The HUD's timers run on the test's clock: a state lasts exactly as long as the test moves time on.
const openHud = (options = {}) => openPage(browser, "index.html", { clock: true, ...options });
const DONE_MS = 520;
const ERROR_MS = 1400;

describe("HUD", () => {
  test("a dictation goes idle → recording → processing → done → idle", async () => {
    const page = await openHud({ answers: { finish_recording: { pending: true } } });
    assert.equal(await hudState(page), "hud idle");
    await screenshot(page, "hud-idle");
    await emit(page, "ptt-start", false);
    assert.equal(await hudState(page), "hud recording");
    await emit(page, "audio-level", { level: 0.8, input_seen: true });
    await page.clock.runFor(350);  // about twenty display frames
    const scales = await page.evaluate(() => Array.from(document.querySelectorAll("#bars i")).map((b) => b.style.transform));
    assert.ok(scales.some((s) => s !== "scaleY(0.12)"), "the bars follow the level");
    await screenshot(page, "hud-recording");
    await emit(page, "ptt-stop");
    assert.equal(await hudState(page), "hud processing");
    await screenshot(page, "hud-processing");
    assert.deepEqual(await calls(page), ["start_recording", "finish_recording"]);

    // Presses while processing are ignored.
    await emit(page, "ptt-start", false);
    assert.deepEqual(await calls(page), ["start_recording", "finish_recording"]);

    await page.evaluate(() => window.__settle("finish_recording", { value: { text: "hello", audio_ms: 900 } }));
    await waitForState(page, "done");
    await page.clock.runFor(DONE_MS);
    assert.equal(await hudState(page), "hud idle");
    await page.close();
  });

  test("a hold that turns out to be a chord is cancelled: nothing finished, back to idle at once", async () => {
    const page = await openHud();
    await emit(page, "ptt-start", false);
    await emit(page, "ptt-cancel");
    assert.equal(await hudState(page), "hud idle");
    await emit(page, "ptt-stop");  // the release after a cancel finishes nothing
    assert.deepEqual(await calls(page), ["start_recording", "cancel_recording"]);
    await page.close();
  });

  const failures = [
    { name: "asr error", summary: { text: "", audio_ms: 900, asr_error: "empty_transcript" }, label: "No speech" },
    { name: "too short", summary: { text: "", audio_ms: 100, asr_error: "audio_too_short" }, label: "No mic" },
    { name: "no text after 600 ms", summary: { text: "", audio_ms: 600 }, label: "No speech" },
    { name: "service error", summary: { text: "", audio_ms: 900, asr_error: "remote ASR HTTP 500: ASR error" }, label: "ASR failed" },
    { name: "typing blocked", summary: { text: "hi", audio_ms: 900, insert_error: "Accessibility not granted here" }, label: "No Accessibility" },
    { name: "focus moved", summary: { text: "hi", audio_ms: 900, insert_error: "focus_changed" }, label: "Focus moved" },
    { name: "command failed", error: "transcription task failed: x", label: "ASR failed" },
    // Short audio without text ends quietly, unless the application says recognition failed.
    { name: "recognition failed", summary: { text: "", audio_ms: 400, outcome: "recognition_failed" }, label: "ASR failed" },
  ];
  for (const failure of failures) {
    test(`a failed dictation shows its reason: ${failure.name}`, async () => {
      const outcome = failure.error ? { error: failure.error } : { value: failure.summary };
      const page = await openHud({ answers: { finish_recording: outcome } });
      await emit(page, "ptt-start", false);
      await emit(page, "ptt-stop");
      await waitForState(page, "error");
      assert.equal(await label(page), failure.label);
      assert.equal(await page.evaluate(() => document.getElementById("hud").getAttribute("aria-label")), "Sayvo: " + failure.label);
      if (failure.name === "service error") await screenshot(page, "hud-error");
      await page.clock.runFor(ERROR_MS - 1);
      assert.equal(await hudState(page), "hud error", "the reason stays 1.4 s");
      await page.clock.runFor(1);
      assert.equal(await hudState(page), "hud idle");
      assert.equal(await label(page), "");
      await page.close();
    });
  }

  const dictate = async (page, summary) => {
    await answer(page, "finish_recording", { value: summary });
    await emit(page, "ptt-start", false);
    await emit(page, "ptt-stop");
  };
  const ariaLabel = (page) => page.evaluate(() => document.getElementById("hud").getAttribute("aria-label"));

  for (const [locale, suffix, shown, named] of [
    ["en-US", "", "Check the text", "Sayvo: Check the text"],
    ["ru-RU", "-ru", "Проверьте текст", "Сайво: Проверьте текст"],
  ]) {
    test(`a text that reads back different asks for a look instead of done, in ${locale}`, async () => {
      const page = await openHud({ locale });
      await dictate(page, { text: "hello", audio_ms: 900, outcome: "mismatch" });
      await waitForState(page, "notice");
      assert.equal(await label(page), shown);
      assert.equal(await ariaLabel(page), named);
      await screenshot(page, "hud-check-text" + suffix);
      await page.clock.runFor(1999);
      assert.equal(await hudState(page), "hud notice", "it stays 2 s");
      await page.clock.runFor(1);
      assert.equal(await hudState(page), "hud idle");
      await dictate(page, { text: "hello", audio_ms: 900, outcome: "confirmed" });
      await waitForState(page, "done");
      await page.close();
    });
  }

  test("the failure labels in Russian", async () => {
    const page = await openHud({ locale: "ru-RU" });
    assert.equal(await ariaLabel(page), "Виджет диктовки Сайво");
    const cases = [
      [{ text: "", audio_ms: 100, asr_error: "audio_too_short" }, "Нет микрофона"],
      [{ text: "", audio_ms: 900 }, "Не слышно речи"],
      [{ text: "hi", audio_ms: 900, insert_error: "Accessibility not granted here" }, "Нет доступа"],
      [{ text: "hi", audio_ms: 900, insert_error: "focus_changed" }, "Фокус сменился"],
      [{ text: "", audio_ms: 900, asr_error: "remote ASR HTTP 500: ASR error", outcome: "recognition_failed" }, "Не распознано"],
    ];
    for (const [summary, shown] of cases) {
      await dictate(page, summary);
      await waitForState(page, "error");
      assert.equal(await label(page), shown, JSON.stringify(summary));
      if (shown === "Не распознано") await screenshot(page, "hud-error-ru");
      await page.clock.runFor(ERROR_MS);
    }
    await page.close();
  });

  test("no text after 400 ms of audio ends quietly", async () => {
    const page = await openPage(browser, "index.html", { answers: { finish_recording: { value: { text: "", audio_ms: 400 } } } });
    await emit(page, "ptt-start", false);
    await emit(page, "ptt-stop");
    await waitForState(page, "done");
    await page.close();
  });

  test("start_recording refusals: audio_not_ready shows No mic, others return to idle", async () => {
    const page = await openHud({ answers: { start_recording: { error: "audio_not_ready" } } });
    await emit(page, "ptt-start", false);
    await waitForState(page, "error");
    assert.equal(await label(page), "No mic");
    await page.clock.runFor(ERROR_MS);
    assert.equal(await hudState(page), "hud idle");
    await answer(page, "start_recording", { error: "session lock poisoned" });
    await emit(page, "ptt-start", false);
    await waitForState(page, "idle");
    assert.equal(await label(page), "");
    await page.close();
  });

  test("events during a dictation: audio-not-ready while recording, asr-error while processing", async () => {
    const page = await openHud({ answers: { finish_recording: { pending: true } } });
    await emit(page, "ptt-start", false);
    await emit(page, "audio-not-ready");
    await waitForState(page, "error");
    assert.equal(await label(page), "No mic");
    await page.clock.runFor(ERROR_MS);
    assert.equal(await hudState(page), "hud idle");
    await emit(page, "ptt-start", false);
    await emit(page, "ptt-stop");
    await emit(page, "asr-error", "empty_transcript");
    await waitForState(page, "error");
    assert.equal(await label(page), "No speech");
    await page.close();
  });

  test("theme: light and dark are kept, other values ignored", async () => {
    const page = await openPage(browser, "index.html");
    await emit(page, "hud-theme", "dark");
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
    await emit(page, "hud-theme", "blue");
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
    await page.close();
  });

  test("without the bridge the local keys still change the display", async () => {
    const page = await openPage(browser, "index.html", { bridge: false });
    await page.keyboard.down("Space");
    assert.equal(await hudState(page), "hud recording");
    await page.keyboard.press("Escape");
    assert.equal(await hudState(page), "hud idle");
    await page.close();
  });
});
