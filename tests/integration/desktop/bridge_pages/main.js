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
// The page asks for the same height three times: the window takes it once and stays where it is.
setTimeout(async () => {
  for (let i = 0; i < 3; i++) await window.sayvo.invoke("set_window_height", { height: 500 });
  console.log("HEIGHT SET");
}, 2000);
