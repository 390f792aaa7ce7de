// Main window. Talks to the application only through window.sayvo; without it (a browser) it shows sample data.
"use strict";

(function () {
  const bridge = window.sayvo;
  const status = document.getElementById("status");

  function show(dashboard) {
    status.textContent = dashboard.authed ? `Signed in · ${dashboard.usageTotal} dictations` : "Signed out";
  }

  if (!bridge) {
    show({ authed: false, usageTotal: 0 });
    return;
  }
  bridge.invoke("app_state", {}).then(show, (error) => { status.textContent = String(error); });
  bridge.listen("session-changed", show);
  bridge.listen("usage-updated", show);
})();
