// Exercises the page bridge and reports on the console, which the shell writes to standard output here.
"use strict";
console.log("URL " + window.sayvo.serviceUrl);
window.sayvo.listen("hud-theme", (payload) => console.log("EVENT main " + JSON.stringify(payload)));
window.sayvo.invoke("app_state", {}).then((dashboard) => console.log("RESULT " + JSON.stringify(dashboard)));
window.sayvo.invoke("set_polish", { enabled: "yes" }).catch((error) =>
  console.log("REJECT " + typeof error + " " + error));
window.sayvo.invoke("no_such_command").catch((error) => console.log("REJECT " + typeof error + " " + error));
// Give the HUD page time to listen before the event goes out.
setTimeout(() => window.sayvo.invoke("set_hud_theme", { theme: "dark" }), 1500);
