// The main window's motion at rest. Under software rendering every frame of a running CSS animation repaints, so:
// the background glow is moved four times a second along its eased path (it is soft enough that the steps do not
// show), and the decorative loops (the sign-in pill, the greeting's wave) play while someone uses the window and
// pause after a few quiet seconds, to go on at the next touch of the pointer or the keys.
"use strict";

(function () {
  const DRIFT_MS = 22000;
  const DRIFT_STEP_MS = 250;
  const DRIFT_POINTS = [[0, 0], [190, 160], [90, 380]];
  const SETTLE_AFTER_MS = 8000;
  const root = document.documentElement;
  const reducedMotion = window.matchMedia("(prefers-reduced-motion: reduce)");

  function driftAt(ms) {
    const leg = DRIFT_MS / DRIFT_POINTS.length;
    const index = Math.floor((ms % DRIFT_MS) / leg);
    const from = DRIFT_POINTS[index];
    const to = DRIFT_POINTS[(index + 1) % DRIFT_POINTS.length];
    const eased = 0.5 - 0.5 * Math.cos((Math.PI * (ms % leg)) / leg);
    return [from[0] + (to[0] - from[0]) * eased, from[1] + (to[1] - from[1]) * eased];
  }

  // Runs while the window is shown and motion is welcome; otherwise the page asks for nothing.
  let driftTimer = null;
  function drift(bloom) {
    driftTimer = null;
    if (document.hidden || reducedMotion.matches) return;
    const [x, y] = driftAt(performance.now());
    bloom.style.transform = `translate(${x.toFixed(1)}px, ${y.toFixed(1)}px)`;
    driftTimer = setTimeout(() => drift(bloom), DRIFT_STEP_MS);
  }

  let settleTimer = null;
  let wokenAt = 0;
  function wake() {
    const now = performance.now();
    if (settleTimer !== null && now - wokenAt < 500) return;
    wokenAt = now;
    root.classList.remove("settled");
    clearTimeout(settleTimer);
    settleTimer = setTimeout(() => root.classList.add("settled"), SETTLE_AFTER_MS);
  }

  const bloom = document.querySelector(".bloom");
  if (bloom) {
    drift(bloom);
    const restart = () => { if (driftTimer === null) drift(bloom); };
    document.addEventListener("visibilitychange", restart);
    reducedMotion.addEventListener("change", restart);
  }
  for (const type of ["pointermove", "pointerdown", "keydown", "wheel", "focusin"])
    window.addEventListener(type, wake, { passive: true, capture: true });
  wake();
})();
