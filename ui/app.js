// The HUD's behaviour: push-to-talk drives recording through three commands; the level events drive the bars;
// a failed dictation shows a short reason, and one typed but read back different asks for a look, in the system's
// language. Without window.sayvo (a plain browser) only the local keys work.
"use strict";

(function () {
  const bridge = window.sayvo || null;
  const root = document.getElementById("hud");
  const pill = document.getElementById("pill");
  const bars = Array.from(document.querySelectorAll("#bars i"));
  const reasonLabel = document.getElementById("fail-reason");

  const DONE_MS = 520;
  const ERROR_MS = 1400;
  const NOTICE_MS = 2000;
  const FRESH_MS = 650;
  const WORDS = {
    en: {
      noAccessibility: "No Accessibility", noMic: "No mic", noSpeech: "No speech", focusMoved: "Focus moved",
      asrFailed: "ASR failed", checkText: "Check the text", widget: "Sayvo dictation widget", named: "Sayvo: ",
    },
    ru: {
      noAccessibility: "Нет доступа", noMic: "Нет микрофона", noSpeech: "Не слышно речи", focusMoved: "Фокус сменился",
      asrFailed: "Не распознано", checkText: "Проверьте текст", widget: "Виджет диктовки Сайво", named: "Сайво: ",
    },
  };
  const lang = String(navigator.language || "").toLowerCase().slice(0, 2) === "ru" ? "ru" : "en";
  const words = WORDS[lang];
  const LABELS = {
    accessibility: "noAccessibility",
    audio_not_ready: "noMic",
    audio_too_short: "noMic",
    empty_transcript: "noSpeech",
    focus_changed: "focusMoved",
  };
  document.documentElement.lang = lang;
  root.setAttribute("aria-label", words.widget);

  let state = "idle";
  let isHolding = false;
  let targetLevel = 0;
  let visualLevel = 0;
  let lastAudioAt = 0;
  let inputSeen = false;
  let collapseTimer = null;
  let frameRequested = false;

  // Without the bridge nothing is called; the display still follows the local keys.
  function invoke(command) {
    if (!bridge) return Promise.resolve(null);
    return bridge.invoke(command, {});
  }

  function setState(next) {
    state = next;
    root.className = "hud " + next;
    if (next === "recording") wakeFrames();
    breathe();
  }

  // The idle pill breathes: 1.5 px up and back over 4.6 s, eased. The lift is written only when its value, in
  // half pixels, changes (six times a breath) instead of every display frame: at rest the HUD then costs almost
  // nothing, under software rendering too.
  const BREATH_MS = 4600;
  const breathSteps = (() => {
    const steps = [];
    for (let t = 0; t < BREATH_MS; t += 10) {
      const x = 1 - Math.abs((2 * t) / BREATH_MS - 1);
      const lift = Math.round((0.5 - 0.5 * Math.cos(Math.PI * x)) * 1.5 * 2) / 2;
      if (steps.length === 0 || steps[steps.length - 1][1] !== lift) steps.push([t, lift]);
    }
    return steps;
  })();
  const reducedMotion = window.matchMedia("(prefers-reduced-motion: reduce)");
  let breathTimer = null;

  function breathe() {
    if (breathTimer !== null) clearTimeout(breathTimer);
    breathTimer = null;
    if (state !== "idle" || reducedMotion.matches) {
      pill.style.setProperty("--lift", "0");
      return;
    }
    const t = performance.now() % BREATH_MS;
    let step = breathSteps.length - 1;
    while (breathSteps[step][0] > t) step -= 1;
    pill.style.setProperty("--lift", String(breathSteps[step][1]));
    const nextAt = step + 1 < breathSteps.length ? breathSteps[step + 1][0] : BREATH_MS;
    breathTimer = setTimeout(breathe, nextAt - t + 1);
  }

  function clearCollapse() {
    if (collapseTimer !== null) clearTimeout(collapseTimer);
    collapseTimer = null;
  }

  function collapseAfter(ms) {
    clearCollapse();
    collapseTimer = setTimeout(() => {
      collapseTimer = null;
      setLabel("");
      setState("idle");
    }, ms);
  }

  function labelFor(reason) {
    if (!reason) return "";
    const lower = String(reason).toLowerCase();
    if (LABELS[lower]) return words[LABELS[lower]];
    if (lower.includes("accessibility")) return words.noAccessibility;
    if (lower.includes("audio")) return words.noMic;
    if (lower.includes("empty")) return words.noSpeech;
    return words.asrFailed;
  }

  function setLabel(label) {
    reasonLabel.textContent = label;
    reasonLabel.hidden = label === "";
    if (label) {
      root.dataset.reason = "text";
      root.setAttribute("aria-label", words.named + label);
      // Fit the pill to the label: 38 to 168 px with 10 px padding each side.
      const width = Math.max(38, Math.min(168, Math.ceil(reasonLabel.scrollWidth)));
      pill.style.setProperty("--label-width", width + "px");
    } else {
      delete root.dataset.reason;
      root.setAttribute("aria-label", words.widget);
    }
  }

  function showError(reason) {
    clearCollapse();
    setLabel(labelFor(reason));
    setState("error");
    collapseAfter(ERROR_MS);
  }

  // Not a failure: the text went in, but what the field holds now differs from it.
  function showNotice(label) {
    clearCollapse();
    setLabel(label);
    setState("notice");
    collapseAfter(NOTICE_MS);
  }

  function beginHold() {
    if (state !== "idle") return;
    clearCollapse();
    isHolding = true;
    setState("recording");
    invoke("start_recording").catch((error) => {
      console.warn("start_recording failed", error);
      isHolding = false;
      if (String(error).includes("audio_not_ready")) showError("audio_not_ready");
      else if (state === "recording") setState("idle");
    });
  }

  function finishHold() {
    if (state !== "recording") return;
    isHolding = false;
    setState("processing");
    invoke("finish_recording").then(
      (summary) => {
        summary = summary || {};
        const noText = !summary.text;
        if (summary.asr_error || summary.insert_error || (noText && Number(summary.audio_ms) > 500)) {
          showError(summary.insert_error || summary.asr_error || "empty_transcript");
          return;
        }
        if (summary.outcome === "recognition_failed") {
          showError("asr_failed");
          return;
        }
        if (summary.outcome === "mismatch") {
          showNotice(words.checkText);
          return;
        }
        setState("done");
        collapseAfter(DONE_MS);
      },
      (error) => {
        console.warn("finish_recording failed", error);
        showError("asr_failed");
      });
  }

  function cancel() {
    clearCollapse();
    isHolding = false;
    invoke("cancel_recording").catch((error) => console.warn("cancel_recording failed", error));
    setState("idle");
  }

  function onLevel(payload) {
    const raw = Math.max(0, Math.min(1, Number(payload && payload.level) || 0));
    targetLevel = Math.max(0, Math.min(1, Math.pow(raw, 0.62)));
    inputSeen = Boolean(payload && payload.input_seen);
    lastAudioAt = performance.now();
  }

  function frame(now) {
    const active = state === "recording";
    const fresh = now - lastAudioAt < FRESH_MS && inputSeen;
    const target = active && fresh ? targetLevel : 0;
    const ease = active && fresh ? 0.3 : 0.16;
    visualLevel += (target - visualLevel) * ease;
    if (visualLevel < 0.0008) visualLevel = 0;
    if (active) {
      const t = now / 1000;
      const n = bars.length;
      bars.forEach((bar, i) => {
        const centre = 1 - Math.abs((2 * i) / (n - 1) - 1);
        const weight = 0.4 + 0.6 * centre;
        const osc = 0.5 + 0.5 * Math.sin(8 * t + 0.7 * i) * Math.sin(3.3 * t + 1.27 * i);
        const height = Math.max(0.08, Math.min(1, 0.1 + visualLevel * weight * osc * 1.9));
        bar.style.transform = "scaleY(" + height.toFixed(3) + ")";
      });
    } else if (bars[0].style.transform !== "scaleY(0.12)") {
      bars.forEach((bar) => { bar.style.transform = "scaleY(0.12)"; });
    }
    // At rest the bars are still: no frame is asked for until the next recording.
    frameRequested = active || visualLevel > 0;
    if (frameRequested) requestAnimationFrame(frame);
  }

  function wakeFrames() {
    if (frameRequested) return;
    frameRequested = true;
    requestAnimationFrame(frame);
  }

  // Local keys, for the rare moments the HUD has focus.
  window.addEventListener("keydown", (event) => {
    if (event.code === "Space" && !event.repeat) { event.preventDefault(); beginHold(); }
    else if (event.code === "Escape") cancel();
  });
  window.addEventListener("keyup", (event) => {
    if (event.code === "Space") { event.preventDefault(); finishHold(); }
  });
  window.addEventListener("mouseup", () => { if (isHolding) finishHold(); });
  window.addEventListener("touchend", () => { if (isHolding) finishHold(); });
  window.addEventListener("touchcancel", () => { if (isHolding) cancel(); });
  window.addEventListener("blur", () => { if (isHolding) finishHold(); });

  if (bridge) {
    bridge.listen("ptt-start", beginHold);
    bridge.listen("ptt-stop", finishHold);
    // Alt turned out to be part of a chord (Alt+Tab, Alt+Shift, Alt+drag): nothing is kept or typed.
    bridge.listen("ptt-cancel", () => { if (state === "recording") cancel(); });
    bridge.listen("audio-level", onLevel);
    bridge.listen("audio-not-ready", () => {
      if (state !== "recording") return;
      isHolding = false;
      showError("audio_not_ready");
    });
    bridge.listen("asr-error", (reason) => { if (state === "processing") showError(reason); });
    bridge.listen("insert-blocked", (reason) => { if (state === "processing") showError(reason); });
    bridge.listen("hud-theme", (theme) => {
      if (theme === "light" || theme === "dark") document.documentElement.dataset.theme = theme;
    });
    for (const name of ["audio-ready", "audio-error", "shortcut-error"])
      bridge.listen(name, (payload) => console.log(name, payload));
  }

  wakeFrames();
  breathe();
})();
