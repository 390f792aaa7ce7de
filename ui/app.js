// HUD: follows push-to-talk. Talks to the application only through window.sayvo.
"use strict";

(function () {
  const bridge = window.sayvo;
  const pill = document.getElementById("pill");
  if (!bridge) return;
  let recording = false;

  bridge.listen("ptt-start", () => {
    if (recording) return;
    recording = true;
    pill.classList.add("recording");
    bridge.invoke("start_recording", {}).catch(() => { recording = false; pill.classList.remove("recording"); });
  });
  bridge.listen("ptt-stop", () => {
    if (!recording) return;
    recording = false;
    pill.classList.remove("recording");
    bridge.invoke("finish_recording", {}).catch(() => {});
  });
})();
