// While every command that talks to the service waits on one that never answers, the application's main loop
// keeps answering: the page asks a quick command every 50 ms for 2 s and reports how many answers came and the slowest.
"use strict";
const hanging = [
  ["auth_login", { email: "ana@example.com", password: "secret1" }],
  ["auth_register", { name: "Ana", email: "ana@example.com", password: "secret1" }],
  ["recognizer_info", {}],
];
let pending = hanging.length;
for (const [command, args] of hanging) {
  window.sayvo.invoke(command, args).finally(() => {
    pending -= 1;
    console.log("SETTLED " + command);
  });
}
const quick = ["app_state", "microphone_status", "accessibility_status", "input_monitoring_status"];
let answered = 0;
let slowest = 0;
let round = 0;
const started = performance.now();
async function ping() {
  const command = quick[round++ % quick.length];
  const sent = performance.now();
  await window.sayvo.invoke(command, {});
  slowest = Math.max(slowest, performance.now() - sent);
  answered += 1;
  if (performance.now() - started < 2000) setTimeout(ping, 50);
  else console.log(`WATCHDOG answered=${answered} slowest_ms=${Math.round(slowest)} pending=${pending}`);
}
// The hanging requests go out first.
setTimeout(ping, 300);
