"use strict";
window.sayvo.listen("hud-theme", (payload) => console.log("EVENT hud " + JSON.stringify(payload)));
console.log("HUD READY");
// The HUD's page has recording commands only.
window.sayvo.invoke("app_state").catch((error) => console.log("HUD REJECT " + error));
