// Preview mode: when the page runs outside the application (a plain browser), a sample dashboard answers every
// command, so each screen can be seen and clicked through.
export function createPreview() {
  const sample = {
    authed: true, dictionary: ["Sayvo", "Kubernetes", "PostgreSQL"], feedbackDue: false, onboardingComplete: true,
    polish: true, startAtLogin: false, trayNoticeDue: false, triggerKey: "alt", uiLang: null, usageTotal: 128,
    user: { id: "preview", email: "alex@example.com", name: "Alex Morgan" }, version: "0.1.0",
  };
  const day = 86400;
  const now = Math.floor(Date.now() / 1000);
  const tickets = [
    { subject: "Text lands in the wrong window", status: "in_progress", created_at: now - 2 * day },
    { subject: "Feature request: custom shortcut", status: "open", created_at: now - 9 * day },
    { subject: "Dictionary ignores my brand name", status: "resolved", created_at: now - 30 * day },
  ];
  const copy = () => JSON.parse(JSON.stringify(sample));
  const answers = {
    app_state: copy,
    refresh_me: copy,
    auth_login: () => { sample.authed = true; return copy(); },
    auth_register: () => { sample.authed = true; return copy(); },
    auth_logout: () => { sample.authed = false; return copy(); },
    complete_onboarding: () => { sample.onboardingComplete = true; return copy(); },
    dict_set: (args) => { sample.dictionary = args.words.slice(); return sample.dictionary.slice(); },
    set_polish: (args) => { sample.polish = args.enabled; return null; },
    set_trigger_key: (args) => { sample.triggerKey = args.key; return null; },
    set_start_at_login: (args) => { sample.startAtLogin = args.enabled; return null; },
    tray_notice_seen: () => { sample.trayNoticeDue = false; return null; },
    // The preview shows the designed texts, which a service that does not describe itself keeps.
    recognizer_info: () => null,
    list_tickets: () => ({ tickets }),
    create_ticket: (args) => { tickets.unshift({ subject: args.subject, status: "open", created_at: now }); return {}; },
    accessibility_status: () => true,
    microphone_status: () => true,
    input_monitoring_status: () => true,
    accessibility_diagnostics: () => ({ issue: "ok", executablePath: "", hint: "" }),
  };
  return (command, args) => Promise.resolve(answers[command] ? answers[command](args) : null);
}
