"use strict";
window.sayvo.listen("hud-theme", (payload) => console.log("EVENT hud " + JSON.stringify(payload)));
console.log("HUD READY");
