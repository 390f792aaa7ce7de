// Preview mode: when the page runs outside the application (a plain browser), a sample dashboard answers every
// command, so each screen can be seen and clicked through.
export function createPreview() {
  const sample = {
    authed: true, dictionary: ["Sayvo", "Kubernetes", "PostgreSQL"], feedbackDue: false, historyEnabled: true,
    historyMaxDays: 30, historyMaxEntries: 500,
    onboardingComplete: true, polish: true, startAtLogin: false, trayNoticeDue: false, triggerKey: "alt", uiLang: null,
    usageTotal: 128,
    user: { id: "preview", email: "alex@example.com", name: "Alex Morgan" }, version: "0.1.0",
  };
  const day = 86400;
  const now = Math.floor(Date.now() / 1000);
  const tickets = [
    { subject: "Text lands in the wrong window", status: "in_progress", created_at: now - 2 * day },
    { subject: "Feature request: custom shortcut", status: "open", created_at: now - 9 * day },
    { subject: "Dictionary ignores my brand name", status: "resolved", created_at: now - 30 * day },
  ];
  // A dictation of each outcome; the one that was not recognised keeps its recording for a retry.
  let history = [
    { id: "h5", at: now - 90, durationMs: 4200, text: "Let's move the review to Thursday at three.", app: "Slack",
      outcome: "confirmed", recording: false },
    { id: "h4", at: now - 25 * 60, durationMs: 2100, text: "", app: "Firefox", outcome: "recognition_failed", recording: true },
    { id: "h3", at: now - 3 * 3600, durationMs: 7900, text: "The deploy finished, all checks are green.", app: "Terminal",
      outcome: "mismatch", recording: false },
    { id: "h2", at: now - day - 600, durationMs: 3300, text: "Remind me to call Anna tomorrow morning.", app: null,
      outcome: "not_typed", recording: false },
    { id: "h1", at: now - 2 * day, durationMs: 64000, text: "Meeting notes: the budget is approved, hiring starts in May.",
      app: "Text Editor", outcome: "unconfirmed", recording: false },
  ];
  const entry = (id) => history.find((each) => each.id === id);
  const wait = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });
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
    history_list: () => ({ enabled: sample.historyEnabled, entries: history.map((each) => ({ ...each })) }),
    history_delete: (args) => { history = history.filter((each) => each.id !== args.id); return null; },
    history_clear: () => { history = []; return null; },
    history_retype: () => wait(3000).then(() => null),
    history_retry: (args) => wait(800).then(() => {
      const found = entry(args.id);
      if (!found) throw "This dictation is no longer in the history.";
      Object.assign(found, { text: "Send the slides to the whole team.", outcome: "not_typed", recording: false });
      return { ...found };
    }),
    copy_text: () => null,
    set_history_enabled: (args) => {
      sample.historyEnabled = args.enabled;
      if (!args.enabled) history = [];
      return null;
    },
    set_history_limits: (args) => {
      sample.historyMaxDays = args.maxDays;
      sample.historyMaxEntries = args.maxEntries;
      return null;
    },
    accessibility_status: () => true,
    microphone_status: () => true,
    input_monitoring_status: () => true,
    accessibility_diagnostics: () => ({ issue: "ok", executablePath: "", hint: "" }),
  };
  return (command, args) => Promise.resolve(answers[command] ? answers[command](args) : null);
}
