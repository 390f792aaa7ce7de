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
// A message without the bridge's key, as a frame of another origin could send, is refused.
window.webkit.messageHandlers.sayvo.postMessage({ command: "app_state", args: {} }).then(
  () => console.log("UNKEYED ANSWERED"),
  (error) => console.log("UNKEYED REJECT " + (error && error.message ? error.message : error)));
// A navigation away is refused: the page stays.
setTimeout(() => {
  location.href = "https://127.0.0.1:9/";
  setTimeout(() => console.log("STILL ON " + location.protocol), 800);
}, 2600);
// Arguments nested past the reply depth cap are not taken apart.
let deep = true;
for (let i = 0; i < 200; i++) deep = [deep];
window.sayvo.invoke("set_polish", { enabled: deep }).catch((error) => console.log("DEEP REJECT " + error));
