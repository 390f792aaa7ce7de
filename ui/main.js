// The main window: sign-in, onboarding, overview, dictionary, settings and support. It talks to the application
// only through window.sayvo; without it (a plain browser) every command answers from a sample dashboard.
"use strict";

(function () {
  // ---------------------------------------------------------------------------------------------------------
  // Texts. Both languages hold the same keys; a lookup falls back to English, then to the key itself.
  const TEXTS = {
    en: {
      signIn: "Sign in",
      signUp: "Sign up",
      authTitleLogin: "Welcome back",
      authTitleRegister: "Welcome to Sayvo",
      authSubLogin: "Sign in to keep dictating.",
      name: "Name",
      namePh: "Your name",
      email: "Email",
      password: "Password",
      passwordPhReg: "At least 6 characters",
      passwordPhLogin: "Your password",
      ctaRegister: "Create account",
      ctaLogin: "Sign in",
      haveAccount: "Already have an account?",
      noAccount: "No account yet?",
      switchToLogin: "Sign in",
      switchToRegister: "Create one",
      errBadcreds: "Wrong email or password",
      errNetwork: "Can't reach the server. Check your connection.",
      errEmailTaken: "That email is already registered",
      errFields: "Please fill in all fields",
      errShortPass: "Password too short (min 6)",
      errEmail: "Enter a valid email",
      tabDashboard: "Overview",
      tabDictionary: "Dictionary",
      tabSettings: "Settings",
      greet: "Hi, {name}",
      greetNoName: "Hi there",
      statsTitle: "Transcriptions",
      statEmpty: "Nothing yet — hold ⌥ and say something.",
      tipText: "Hold {key} anywhere and speak — the text types itself.",

      obStep: "Step {n} of {total}",
      obWelcome: "Welcome to Sayvo",
      obWelcomeSub: "A macOS voice keyboard — speak, and text types itself.",
      obTrustTitle: "macOS trust",
      obTrustSub: "If macOS says it “cannot check for malicious software”, follow these steps once.",
      obTrust1: "Drag Sayvo into Applications",
      obTrust2: "Right-click → Open → Open (not double-click)",
      obAccTitle: "Accessibility",
      obAccSub: "Required so Sayvo can type into other apps.",
      obAccHint: "Sayvo will ask for access — approve the system dialog or enable it in Settings. If you already " +
        "enabled it but dictation still fails, remove every Sayvo entry in Accessibility and add " +
        "/Applications/Sayvo.app again.",
      obMicTitle: "Microphone",
      obMicSub: "Required so Sayvo can hear you.",
      obMicHint: "Allow the microphone — dictation won't work without it.",
      obTryTitle: "Try it here",
      obTrySub: "Click the box below, hold Right ⌥ and speak. Release ⌥ — text appears in the box. Don't click the " +
        "bottom pill — it only shows status.",
      obTryPh: "Your dictated text will appear here…",
      obDoneTitle: "You're set!",
      obDoneSub: "Hold ⌥ in any app — Notes, Slack, browser.",
      obNext: "Next",
      obStart: "Start using Sayvo",
      obGranted: "Granted",
      obNeed: "Needs permission",
      obOpenSettings: "Open Settings",
      setAccess: "Permissions",
      setAccessibility: "Accessibility",
      setAccessibilitySub: "Needed to type text for you",
      setMicrophone: "Microphone",
      setMicrophoneSub: "Needed to hear your speech",
      setInputMon: "Input Monitoring",
      setInputMonSub: "Needed for the global ⌥ shortcut",
      granted: "Granted",
      fix: "Fix",
      accStaleHint: "Accessibility may be enabled for an older Sayvo copy. Turn OFF every Sayvo row in " +
        "Accessibility, then enable only /Applications/Sayvo.app.",
      accAdhocHint: "This build is not Developer ID signed — re-enable Sayvo in Accessibility after each update.",
      accPathHint: "Enable access for this exact app:",

      dictTitle: "Personal dictionary",
      dictSub: "Names, terms and brands Sayvo should always spell right.",
      dictPh: "Add a word…",
      dictEmpty: "No words yet. Add names and terms above.",
      dictNote: "Saved on this Mac and used when cleaning up your text.",
      dictLocked: "Dictionary is only used when text cleanup is enabled.",
      dictEnable: "Go enable it",
      dictEnableHint: "Personal words are sent to the polish service when cleanup runs.",
      setPrefs: "Preferences",
      setDictModel: "Recognition model",
      setDictModelSub: "Russian + English, automatic",
      setPolish: "Text cleanup",
      setPolishSub: "Polish text: punctuation, spacing, capitalization",
      logout: "Sign out",
      setSupport: "Support",
      ticketNew: "New ticket",
      ticketSubject: "Subject",
      ticketMessage: "Message",
      ticketSend: "Send",
      ticketEmpty: "No tickets yet.",
      ticketStatusOpen: "Open",
      ticketStatusInProgress: "In progress",
      ticketStatusResolved: "Resolved",
      ticketStatusClosed: "Closed",
      ticketErr: "Could not send. Check your connection.",
      fbTitle: "How's Sayvo?",
      fbSub: "Your feedback helps us get better.",
      fbPromptHigh: "What do you love most?",
      fbPromptMid: "What could be better?",
      fbPromptLow: "What went wrong?",
      fbCommentPh: "Comment (optional)",
      fbSubmit: "Send feedback",
      fbThanks: "Thank you!",
      fbThanksSub: "We really appreciate it.",
      tagsHigh: ["Accuracy", "Speed", "Stays out of the way", "Punctuation", "Works everywhere"],
      tagsMid: ["Accuracy", "Speed", "Punctuation", "Ease of use", "Stability"],
      tagsLow: ["Recognition errors", "Too slow", "Awkward", "Poor punctuation", "Bugs / crashes"],
    },
    ru: {
      signIn: "Войти",
      signUp: "Создать",
      authTitleLogin: "С возвращением",
      authTitleRegister: "Добро пожаловать",
      authSubLogin: "Войдите, чтобы продолжить диктовать.",
      name: "Имя",
      namePh: "Как вас зовут",
      email: "Email",
      password: "Пароль",
      passwordPhReg: "Минимум 6 символов",
      passwordPhLogin: "Ваш пароль",
      ctaRegister: "Создать аккаунт",
      ctaLogin: "Войти",
      haveAccount: "Уже есть аккаунт?",
      noAccount: "Нет аккаунта?",
      switchToLogin: "Войти",
      switchToRegister: "Создать",
      errBadcreds: "Неверный email или пароль",
      errNetwork: "Нет связи с сервером. Проверьте интернет.",
      errEmailTaken: "Этот email уже зарегистрирован",
      errFields: "Заполните все поля",
      errShortPass: "Пароль слишком короткий (мин. 6)",
      errEmail: "Введите корректный email",
      tabDashboard: "Обзор",
      tabDictionary: "Словарь",
      tabSettings: "Настройки",
      greet: "Привет, {name}",
      greetNoName: "Привет",
      statsTitle: "Транскрипции",
      statEmpty: "Пока пусто — зажмите ⌥ и скажите что-нибудь.",
      tipText: "Зажмите {key} где угодно и говорите — текст напечатается сам.",

      obStep: "Шаг {n} из {total}",
      obWelcome: "Добро пожаловать в Сайво",
      obWelcomeSub: "Голосовая клавиатура для macOS — говорите, текст печатается сам.",
      obTrustTitle: "Доверие macOS",
      obTrustSub: "Если macOS пишет «не удаётся проверить на вредоносное ПО» — сделайте один раз:",
      obTrust1: "Перетащите Сайво в Applications",
      obTrust2: "Правой кнопкой → Open → Open (не двойной клик)",
      obAccTitle: "Универсальный доступ",
      obAccSub: "Без него Сайво не сможет печатать текст за вас.",
      obAccHint: "Сайво попросит доступ — подтвердите в системном окне или включите в Настройках. Если доступ уже " +
        "включён, но диктовка не работает, удалите все строки «Сайво» в Универсальном доступе и включите только " +
        "/Applications/Sayvo.app.",
      obMicTitle: "Микрофон",
      obMicSub: "Нужен, чтобы слышать вашу речь.",
      obTryTitle: "Попробуйте здесь",
      obTrySub: "Нажмите в поле ниже, зажмите Right ⌥ и говорите. Отпустите ⌥ — текст появится в поле. Не " +
        "нажимайте на пилюлю снизу экрана.",
      obTryPh: "Текст появится здесь после диктовки…",
      obDoneTitle: "Готово!",
      obDoneSub: "Зажимайте ⌥ в любом приложении — Notes, Telegram, браузер.",
      obNext: "Далее",
      obStart: "Начать пользоваться",
      obGranted: "Разрешено",
      obNeed: "Нужно разрешение",
      obOpenSettings: "Открыть настройки",
      setAccess: "Доступ",
      setAccessibility: "Универсальный доступ",
      setAccessibilitySub: "Нужен, чтобы печатать текст за вас",
      setMicrophone: "Микрофон",
      setMicrophoneSub: "Нужен, чтобы слышать речь",
      setInputMon: "Мониторинг ввода",
      setInputMonSub: "Нужен для глобальной клавиши ⌥",
      granted: "Разрешён",
      fix: "Исправить",
      accStaleHint: "Похоже, доступ включён для старой копии Сайво. Выключите все строки «Сайво» в Универсальном " +
        "доступе и включите только приложение из /Applications/Sayvo.app.",
      accAdhocHint: "Сборка без подписи Developer ID: после каждого обновления заново включите Сайво в " +
        "Универсальном доступе.",
      accPathHint: "Включите доступ для этого пути:",

      dictTitle: "Личный словарь",
      dictSub: "Имена, термины и бренды, которые Сайво будет писать правильно.",
      dictPh: "Добавить слово…",
      dictEmpty: "Словарь пуст. Добавьте имена и термины выше.",
      dictNote: "Слова хранятся на этом Mac и учитываются при чистке текста.",
      dictLocked: "Словарь работает только при включённой чистке текста.",
      dictEnable: "Перейти и включить",
      dictEnableHint: "Личные слова учитываются сервисом «причесать» при обработке диктовки.",
      setPrefs: "Параметры",
      setDictModel: "Модель распознавания",
      setDictModelSub: "Русский + английский, авто",
      setPolish: "Чистка текста",
      setPolishSub: "Причесать текст: пунктуация, пробелы, регистр",
      logout: "Выйти",
      setSupport: "Поддержка",
      ticketNew: "Новое обращение",
      ticketSubject: "Тема",
      ticketMessage: "Сообщение",
      ticketSend: "Отправить",
      ticketEmpty: "Обращений пока нет.",
      ticketStatusOpen: "Открыто",
      ticketStatusInProgress: "В работе",
      ticketStatusResolved: "Решено",
      ticketStatusClosed: "Закрыто",
      ticketErr: "Не удалось отправить. Проверьте интернет.",
      fbTitle: "Как вам Сайво?",
      fbSub: "Ваш отзыв помогает нам стать лучше.",
      fbPromptHigh: "Что вам особенно нравится?",
      fbPromptMid: "Что можно улучшить?",
      fbPromptLow: "Что пошло не так?",
      fbCommentPh: "Комментарий (необязательно)",
      fbSubmit: "Отправить отзыв",
      fbThanks: "Спасибо!",
      fbThanksSub: "Мы ценим ваш отзыв.",
      tagsHigh: ["Точность", "Скорость", "Не мешает", "Пунктуация", "Работает везде"],
      tagsMid: ["Точность", "Скорость", "Пунктуация", "Удобство", "Стабильность"],
      tagsLow: ["Ошибки распознавания", "Медленно", "Неудобно", "Плохая пунктуация", "Баги / вылеты"],
    },
  };

  const NOUNS = {
    transcriptions: { en: ["transcription", "transcriptions"], ru: ["транскрипция", "транскрипции", "транскрипций"] },
    words: { en: ["word", "words"], ru: ["слово", "слова", "слов"] },
  };

  // ---------------------------------------------------------------------------------------------------------
  // Preview mode: a sample dashboard answers every command when the page runs outside the application.
  const DEFAULT_SERVICE_URL = "http://127.0.0.1:47631";
  const SIGNED_OUT = {
    authed: false, dictionary: [], feedbackDue: false, onboardingComplete: false, polish: true, uiLang: null,
    usageTotal: 0, user: null, version: "0.1.0",
  };

  function createPreview() {
    const sample = {
      authed: true, dictionary: ["Sayvo", "Kubernetes", "PostgreSQL"], feedbackDue: false, onboardingComplete: true,
      polish: true, uiLang: null, usageTotal: 128, user: { id: "preview", email: "alex@example.com", name: "Alex Morgan" },
      version: "0.1.0",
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
      list_tickets: () => ({ tickets }),
      create_ticket: (args) => { tickets.unshift({ subject: args.subject, status: "open", created_at: now }); return {}; },
      accessibility_status: () => true,
      microphone_status: () => true,
      input_monitoring_status: () => true,
      accessibility_diagnostics: () => ({ issue: "ok", executablePath: "", hint: "" }),
    };
    return (command, args) => Promise.resolve(answers[command] ? answers[command](args) : null);
  }

  const bridge = window.sayvo || null;
  const preview = bridge ? null : createPreview();
  const serviceUrl = (bridge && bridge.serviceUrl) || DEFAULT_SERVICE_URL;
  const serviceHost = serviceUrl.replace(/^[a-z]+:\/\//, "");

  function invoke(command, args) {
    return bridge ? bridge.invoke(command, args || {}) : preview(command, args || {});
  }

  // Commands whose failure changes nothing for the page.
  function fire(command, args) {
    return invoke(command, args).catch(() => null);
  }

  function errorText(error) {
    if (typeof error === "string") return error;
    if (error && typeof error.message === "string") return error.message;
    return error === undefined || error === null ? "" : String(error);
  }

  const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

  // ---------------------------------------------------------------------------------------------------------
  // Page state.
  let S = Object.assign({}, SIGNED_OUT);
  const page = {
    lang: "en",
    route: "auth",
    authMode: "register",
    onboardingStep: 0,
    feedbackShown: false,
    tickets: null,
    ticketsLoading: false,
  };
  // Bumped by every render: asynchronous work started for one screen checks it before touching the page.
  let renderGeneration = 0;

  const $ = (id) => document.getElementById(id);
  const view = $("view");
  const tabbar = $("tabbar");
  const modal = $("modal");

  // ---------------------------------------------------------------------------------------------------------
  // Shared helpers: text lookup, escaping, count words.
  function escapeHtml(value) {
    return String(value === undefined || value === null ? "" : value)
      .replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
      .replace(/"/g, "&quot;").replace(/'/g, "&#39;");
  }

  function text(key, vars) {
    const own = TEXTS[page.lang] && TEXTS[page.lang][key];
    let value = own !== undefined ? own : TEXTS.en[key] !== undefined ? TEXTS.en[key] : key;
    if (vars && typeof value === "string") {
      for (const [name, replacement] of Object.entries(vars)) value = value.split("{" + name + "}").join(String(replacement));
    }
    return value;
  }

  // Escaped text for markup; `markup` placeholders are inserted as given (they are our own markup).
  function html(key, vars, markup) {
    let value = escapeHtml(text(key, vars));
    for (const [name, fragment] of Object.entries(markup || {})) value = value.split("{" + name + "}").join(fragment);
    return value;
  }

  function countWord(n, noun) {
    const forms = NOUNS[noun][page.lang] || NOUNS[noun].en;
    if (forms.length === 2) return n === 1 ? forms[0] : forms[1];
    const tens = n % 100;
    const ones = n % 10;
    if (ones === 1 && tens !== 11) return forms[0];
    if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14)) return forms[1];
    return forms[2];
  }

  // Focuses a field a moment after it appears, unless it has left the page since.
  function focusLater(field, ms) {
    setTimeout(() => { if (field && field.isConnected) field.focus(); }, ms);
  }

  // Line drawings, 24×24, stroked with the current colour.
  const ICON_PATHS = {
    house: "M4 11l8-7 8 7M6 9.5V20h12V9.5M10 20v-6h4v6",
    book: "M12 6.5C10.5 5 8 4.5 4 4.5v14c4 0 6.5.5 8 2 1.5-1.5 4-2 8-2v-14c-4 0-6.5.5-8 2zM12 6.5v14",
    sliders: "M4 7h9M17 7h3M4 17h3M11 17h9M15 5v4M9 15v4",
    mic: "M12 3.5a3 3 0 0 1 3 3v5a3 3 0 0 1-6 0v-5a3 3 0 0 1 3-3zM6 11a6 6 0 0 0 12 0M12 17v3.5M9 20.5h6",
    bolt: "M13 3L5 13.5h6L10 21l8-10.5h-6z",
    shield: "M12 3l7 3v5c0 4.6-3 8.3-7 10-4-1.7-7-5.4-7-10V6z",
    check: "M5 12.5l4.5 4.5L19 7.5",
    plus: "M12 5v14M5 12h14",
    cross: "M6 6l12 12M18 6L6 18",
    signout: "M10 4H6a2 2 0 0 0-2 2v12a2 2 0 0 0 2 2h4M15 8l4 4-4 4M19 12H9",
    star: "M12 3.2l2.6 5.6 6.1.7-4.5 4.2 1.2 6.1L12 16.8l-5.4 3 1.2-6.1-4.5-4.2 6.1-.7z",
  };

  function icon(name, className) {
    return `<svg class="icon ${className || ""}" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" ` +
      `stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"><path d="${ICON_PATHS[name]}"/></svg>`;
  }

  const keyCap = (label) => `<kbd class="keycap">${escapeHtml(label)}</kbd>`;

  // ---------------------------------------------------------------------------------------------------------
  // The permission poll: at most one repeating check per page. A tick is skipped while the previous check is
  // still waiting for its answers, so slow answers never pile up. A check is given `current()`, false once its
  // poll has been stopped, so a late answer never paints over the next screen.
  const poll = { timer: null, busy: false, generation: 0 };

  function stopPoll() {
    if (poll.timer !== null) clearInterval(poll.timer);
    poll.timer = null;
    poll.generation += 1;
    poll.busy = false;
  }

  function startPoll(check) {
    stopPoll();
    const generation = poll.generation;
    const tick = () => {
      if (poll.busy || generation !== poll.generation) return;
      poll.busy = true;
      const current = () => generation === poll.generation;
      Promise.resolve().then(() => check(current)).catch(() => null).then(() => {
        if (generation === poll.generation) poll.busy = false;
      });
    };
    tick();
    poll.timer = setInterval(tick, 1500);
  }

  // ---------------------------------------------------------------------------------------------------------
  // Routing.
  const SCREENS = {};
  const TABS = [
    { route: "dashboard", icon: "house", label: "tabDashboard" },
    { route: "dictionary", icon: "book", label: "tabDictionary" },
    { route: "settings", icon: "sliders", label: "tabSettings" },
  ];

  function go(route) {
    page.route = route;
    render();
  }

  function render() {
    stopPoll();
    renderGeneration += 1;
    const screen = SCREENS[page.route] || SCREENS.auth;
    view.innerHTML = `<section class="screen screen-${screen.name}">${screen.markup()}</section>`;
    view.scrollTop = 0;
    screen.bind(view.firstElementChild);
    renderTabbar();
  }

  function renderTabbar() {
    const shown = S.authed === true && page.route !== "auth" && page.route !== "onboarding";
    tabbar.hidden = !shown;
    if (!shown) {
      tabbar.innerHTML = "";
      return;
    }
    tabbar.innerHTML = TABS.map((tab) =>
      `<button type="button" class="tab${tab.route === page.route ? " current" : ""}" data-route="${tab.route}"` +
      `${tab.route === page.route ? ' aria-current="page"' : ""}>${icon(tab.icon)}<span>${html(tab.label)}</span></button>`,
    ).join("");
    for (const button of tabbar.querySelectorAll(".tab")) button.addEventListener("click", () => go(button.dataset.route));
  }

  function goOnboarding(step) {
    page.onboardingStep = step;
    go("onboarding");
  }

  function goAfterSignIn() {
    if (S.onboardingComplete === true) go("dashboard");
    else goOnboarding(0);
  }

  function goSignedOut() {
    page.authMode = "login";
    go("auth");
  }

  // ---------------------------------------------------------------------------------------------------------
  // Events from the application.
  function onSessionChanged(payload) {
    if (!isObject(payload)) return;
    S = payload;
    if (S.authed !== true) goSignedOut();
    else if (page.route === "auth") goAfterSignIn();
    else render();
  }

  function onUsageUpdated(payload) {
    if (!isObject(payload)) return;
    S = payload;
    if (page.route === "dashboard") render();
  }

  // ---------------------------------------------------------------------------------------------------------
  // Start-up checks for a returning user.
  const MIC_CONFIRM_EVERY_MS = 300;
  const MIC_CONFIRM_WITHIN_MS = 2500;

  // The microphone often reads silent right after a reinstall; give it 2.5 s before asking the user to fix it.
  function confirmMicrophone() {
    const deadline = Date.now() + MIC_CONFIRM_WITHIN_MS;
    const attempt = async () => {
      let confirmed;
      try {
        confirmed = (await invoke("microphone_status")) === true;
      } catch (error) {
        confirmed = true;
      }
      if (confirmed) return;
      if (Date.now() >= deadline) {
        if (page.route === "dashboard") goOnboarding(3);
        return;
      }
      setTimeout(attempt, MIC_CONFIRM_EVERY_MS);
    };
    attempt();
  }

  function checkSession() {
    invoke("refresh_me").then((reply) => {
      if (!isObject(reply)) return;
      S = reply;
      if (S.authed !== true) goSignedOut();
      else if (page.route === "dashboard") render();
    }, () => null);
  }

  function systemLanguage() {
    const language = String(navigator.language || "").toLowerCase();
    return language.slice(0, 2) === "ru" ? "ru" : "en";
  }

  async function start() {
    $("btn-close").addEventListener("click", () => fire("win_hide"));
    $("btn-min").addEventListener("click", () => fire("win_minimize"));
    document.addEventListener("visibilitychange", onVisible);
    if (bridge) {
      bridge.listen("session-changed", onSessionChanged);
      bridge.listen("usage-updated", onUsageUpdated);
    }

    try {
      const reply = await invoke("app_state");
      S = isObject(reply) ? reply : Object.assign({}, SIGNED_OUT);
    } catch (error) {
      S = Object.assign({}, SIGNED_OUT);
    }
    page.lang = systemLanguage();
    document.documentElement.lang = page.lang;

    if (S.authed !== true) {
      page.authMode = "register";
      go("auth");
      return;
    }
    if (S.onboardingComplete !== true) {
      goOnboarding(0);
      return;
    }
    let accessible;
    try {
      accessible = (await invoke("accessibility_status")) !== false;
    } catch (error) {
      accessible = true;
    }
    if (!accessible) {
      goOnboarding(2);
      return;
    }
    go("dashboard");
    maybeFeedback();
    confirmMicrophone();
    checkSession();
  }

  // ---------------------------------------------------------------------------------------------------------
  // Sign-in screen.
  function heroPillMarkup() {
    let bars = "";
    for (let i = 0; i < 15; i += 1) {
      const centre = 1 - Math.abs((2 * i) / 14 - 1);
      const peak = 0.3 + 0.7 * centre + (Math.random() * 0.16 - 0.08);
      const period = 0.6 + Math.random() * 0.5;
      const delay = -Math.random() * 0.8;
      const opacity = 0.5 + 0.5 * centre;
      bars += `<i style="--peak:${peak.toFixed(3)};--period:${period.toFixed(3)}s;--delay:${delay.toFixed(3)}s;` +
        `--bar-opacity:${opacity.toFixed(3)}"></i>`;
    }
    return `<div class="hero-pill recording" aria-hidden="true"><div class="hero-bars">${bars}</div>` +
      `<div class="hero-dots"><i></i><i></i><i></i></div></div>`;
  }

  // Recording look for 2.2 s, thinking look for 1.2 s, for as long as the pill is on the page; while the window
  // is quiet (ambient.js) it holds the recording look.
  function animateHeroPill(pill) {
    const phases = [["recording", 2200], ["thinking", 1200]];
    let index = 0;
    const next = () => {
      if (!pill.isConnected) return;
      if (document.hidden || document.documentElement.classList.contains("settled")) {
        pill.className = "hero-pill recording";
        index = 1;
        setTimeout(next, 500);
        return;
      }
      const [look, ms] = phases[index];
      pill.className = "hero-pill " + look;
      index = (index + 1) % phases.length;
      setTimeout(next, ms);
    };
    next();
  }

  function validateSignIn(mode, fields) {
    if ((mode === "register" && fields.name === "") || fields.email === "" || fields.password === "") return "errFields";
    if (!/.+@.+\..+/.test(fields.email)) return "errEmail";
    if (mode === "register" && Array.from(fields.password).length < 6) return "errShortPass";
    return null;
  }

  function signInErrorText(error) {
    const message = errorText(error);
    const lower = message.toLowerCase();
    if (lower.includes("invalid email or password")) return text("errBadcreds");
    if (lower.includes("network")) return text("errNetwork");
    if (lower.includes("taken") || lower.includes("already")) return text("errEmailTaken");
    return message === "" ? text("errNetwork") : message;
  }

  function field(id, label, attributes) {
    return `<label class="field" for="${id}"><span>${html(label)}</span>` +
      `<input id="${id}" name="${id}" spellcheck="false" autocapitalize="off" autocorrect="off" ${attributes}></label>`;
  }

  SCREENS.auth = {
    name: "auth",
    markup() {
      const register = page.authMode === "register";
      const fields = (register ? field("name", "name", `type="text" autocomplete="name" placeholder="${html("namePh")}"`) : "") +
        field("email", "email", 'type="email" autocomplete="email" placeholder="you@example.com"') +
        field("password", "password", `type="password" autocomplete="${register ? "new-password" : "current-password"}" ` +
          `placeholder="${html(register ? "passwordPhReg" : "passwordPhLogin")}"`);
      return `${heroPillMarkup()}
        <h1 class="auth-title">${html(register ? "authTitleRegister" : "authTitleLogin")}</h1>
        ${register ? "" : `<p class="auth-sub">${html("authSubLogin")}</p>`}
        <div class="card auth-card">
          <div class="segmented" role="tablist">
            <button type="button" role="tab" data-mode="login" class="${register ? "" : "current"}" aria-selected="${!register}">${html("signIn")}</button>
            <button type="button" role="tab" data-mode="register" class="${register ? "current" : ""}" aria-selected="${register}">${html("signUp")}</button>
          </div>
          <form id="auth-form" novalidate>
            ${fields}
            <p id="auth-error" class="form-error" role="alert"></p>
            <button id="auth-submit" type="submit" class="primary wide"><span class="label">${html(register ? "ctaRegister" : "ctaLogin")}</span><span class="spinner" aria-hidden="true"></span></button>
          </form>
        </div>
        <p class="switch-line">${html(register ? "haveAccount" : "noAccount")}
          <a href="#" id="auth-switch">${html(register ? "switchToLogin" : "switchToRegister")}</a></p>`;
    },
    bind(screen) {
      animateHeroPill(screen.querySelector(".hero-pill"));
      const setMode = (mode) => {
        page.authMode = mode;
        render();
      };
      for (const button of screen.querySelectorAll(".segmented button")) {
        button.addEventListener("click", () => setMode(button.dataset.mode));
      }
      $("auth-switch").addEventListener("click", (event) => {
        event.preventDefault();
        setMode(page.authMode === "register" ? "login" : "register");
      });
      focusLater($(page.authMode === "register" ? "name" : "email"), 90);
      $("auth-form").addEventListener("submit", (event) => {
        event.preventDefault();
        submitSignIn();
      });
    },
  };

  async function submitSignIn() {
    const mode = page.authMode;
    const errorLine = $("auth-error");
    const submit = $("auth-submit");
    if (submit.classList.contains("loading")) return;
    errorLine.textContent = "";
    const fields = {
      name: mode === "register" ? $("name").value.trim() : "",
      email: $("email").value.trim(),
      password: $("password").value,
    };
    const failed = validateSignIn(mode, fields);
    if (failed) {
      errorLine.textContent = text(failed);
      return;
    }
    submit.classList.add("loading");
    submit.disabled = true;
    const args = mode === "register" ? fields : { email: fields.email, password: fields.password };
    try {
      const reply = await invoke(mode === "register" ? "auth_register" : "auth_login", args);
      if (isObject(reply)) S = reply;
      goAfterSignIn();
      maybeFeedback();
    } catch (error) {
      if (!submit.isConnected) return;
      submit.classList.remove("loading");
      submit.disabled = false;
      errorLine.textContent = signInErrorText(error);
    }
  }

  // ---------------------------------------------------------------------------------------------------------
  // Overview.
  function tipMarkup() {
    return `<p class="tip">${icon("bolt", "tip-icon")}<span>${html("tipText", null, { key: keyCap("⌥") })}</span></p>`;
  }

  SCREENS.dashboard = {
    name: "dashboard",
    markup() {
      const name = S.user && typeof S.user.name === "string" ? S.user.name.trim() : "";
      const first = name === "" ? "" : name.split(/\s+/)[0];
      const greeting = first === "" ? html("greetNoName") : html("greet", { name: first });
      const total = Number(S.usageTotal) || 0;
      const usage = total === 0
        ? `<div class="usage-empty">${icon("mic", "usage-mic")}<p>${html("statEmpty")}</p></div>`
        : `<div class="usage-count"><span class="usage-number">${escapeHtml(total.toLocaleString(page.lang === "ru" ? "ru-RU" : "en-US"))}</span>` +
          `<span class="usage-noun">${escapeHtml(countWord(total, "transcriptions"))}</span></div>`;
      return `<h1 class="greeting">${greeting} <span class="wave" aria-hidden="true">👋</span></h1>
        <div class="section-title"><h2>${html("statsTitle")}</h2><span class="badge">RU + EN</span></div>
        <div class="card usage-card">${usage}</div>
        ${tipMarkup()}`;
    },
    bind() {},
  };

  // ---------------------------------------------------------------------------------------------------------
  // Onboarding: six steps that explain and request the permissions, then let the user try a dictation.
  const ONBOARDING_STEPS = 6;

  function statusBoxMarkup(iconName) {
    return `<div id="ob-status" class="status-box" data-state="unknown">${icon(iconName)}<span>…</span></div>`;
  }

  function setStatusBox(granted) {
    const box = $("ob-status");
    if (!box) return;
    box.dataset.state = granted ? "granted" : "needed";
    box.querySelector("span").textContent = text(granted ? "obGranted" : "obNeed");
  }

  async function statusOf(command) {
    try {
      return (await invoke(command)) === true;
    } catch (error) {
      return false;
    }
  }

  async function diagnostics() {
    try {
      const reply = await invoke("accessibility_diagnostics");
      return isObject(reply) ? reply : null;
    } catch (error) {
      return null;
    }
  }

  async function checkAccessibilityStep(current) {
    const granted = await statusOf("accessibility_status");
    const report = await diagnostics();
    if (!current()) return;
    setStatusBox(granted);
    const warning = $("ob-warning");
    if (!warning) return;
    const hint = report && typeof report.hint === "string" ? report.hint : "";
    warning.hidden = granted || hint === "";
    warning.textContent = warning.hidden ? "" : hint;
  }

  async function checkMicrophoneStep(current) {
    const granted = await statusOf("microphone_status");
    if (current()) setStatusBox(granted);
  }

  // Runs after the step has been painted, so the system prompt never appears over a blank window.
  function afterPaint(callback) {
    requestAnimationFrame(() => requestAnimationFrame(callback));
  }

  const STEPS = [
    {
      title: "obWelcome", sub: "obWelcomeSub",
      body: () => `<div class="card">${tipMarkup()}</div>`,
    },
    {
      title: "obTrustTitle", sub: "obTrustSub",
      body: () => `<ol class="numbered"><li>${html("obTrust1")}</li><li>${html("obTrust2")}</li>` +
        `<li><code>xattr -cr /Applications/Sayvo.app</code></li></ol>`,
    },
    {
      title: "obAccTitle", sub: "obAccSub",
      body: () => `<p class="hint">${html("obAccHint")}</p>${statusBoxMarkup("shield")}
        <button type="button" class="ghost" id="ob-open-settings">${html("obOpenSettings")}</button>
        <div id="ob-warning" class="warning" hidden></div>`,
      enter() {
        $("ob-open-settings").addEventListener("click", () => fire("open_accessibility_settings"));
        const generation = renderGeneration;
        fire("request_accessibility_trust").then(() => {
          if (generation === renderGeneration) startPoll(checkAccessibilityStep);
        });
      },
      visible: checkAccessibilityStep,
    },
    {
      title: "obMicTitle", sub: "obMicSub",
      body: () => `<p class="hint">${html("obMicHint")}</p>${statusBoxMarkup("mic")}
        <button type="button" class="ghost" id="ob-open-settings">${html("obOpenSettings")}</button>`,
      enter() {
        $("ob-open-settings").addEventListener("click", () => fire("open_microphone_settings"));
        const generation = renderGeneration;
        afterPaint(() => { if (generation === renderGeneration) fire("prepare_microphone_access"); });
        startPoll(checkMicrophoneStep);
      },
      visible(current) {
        fire("prepare_microphone_access");
        return checkMicrophoneStep(current);
      },
    },
    {
      title: "obTryTitle", sub: "obTrySub",
      body: () => `<textarea id="ob-try" class="try-box" rows="4" placeholder="${html("obTryPh")}"></textarea>`,
    },
    {
      title: "obDoneTitle", sub: "obDoneSub",
      body: () => `<div class="done-badge" aria-hidden="true">${icon("check")}</div>`,
    },
  ];

  function currentStep() {
    return Math.max(0, Math.min(ONBOARDING_STEPS - 1, Number(page.onboardingStep) || 0));
  }

  SCREENS.onboarding = {
    name: "onboarding",
    markup() {
      const index = currentStep();
      const step = STEPS[index];
      let dots = "";
      for (let i = 0; i < ONBOARDING_STEPS; i += 1) dots += `<i class="${i === index ? "current" : ""}"></i>`;
      const last = index === ONBOARDING_STEPS - 1;
      const back = index >= 1 && index <= 4
        ? `<button type="button" class="ghost" id="ob-back">${page.lang === "ru" ? "Назад" : "Back"}</button>` : "";
      return `<div class="ob-dots" aria-hidden="true">${dots}</div>
        <div class="ob-step" data-step="${index}">
          <p class="kicker">${html("obStep", { n: index + 1, total: ONBOARDING_STEPS })}</p>
          <h1>${html(step.title)}</h1>
          <p class="sub">${html(step.sub)}</p>
          ${step.body()}
        </div>
        <div class="ob-actions">${back}
          <button type="button" class="primary" id="ob-next">${html(last ? "obStart" : "obNext")}</button></div>`;
    },
    bind() {
      const index = currentStep();
      const back = $("ob-back");
      if (back) back.addEventListener("click", () => goOnboarding(index - 1));
      $("ob-next").addEventListener("click", () => {
        if (index < ONBOARDING_STEPS - 1) {
          goOnboarding(index + 1);
        } else {
          finishOnboarding();
        }
      });
      if (STEPS[index].enter) STEPS[index].enter();
      // Keyboard users go on with Enter; the step's own controls are a Tab away.
      focusLater($("ob-next"), 0);
    },
  };

  async function finishOnboarding() {
    stopPoll();
    try {
      const reply = await invoke("complete_onboarding");
      if (isObject(reply)) S = reply;
    } catch (error) {
      // The flag stays unset in the store; the next start shows onboarding again.
    }
    go("dashboard");
  }

  // ---------------------------------------------------------------------------------------------------------
  // The permissions section of the settings screen.
  const PERMISSIONS = [
    { id: "accessibility", label: "setAccessibility", sub: "setAccessibilitySub", status: "accessibility_status",
      fix: ["request_accessibility_trust", "open_accessibility_settings"] },
    { id: "microphone", label: "setMicrophone", sub: "setMicrophoneSub", status: "microphone_status",
      fix: ["prepare_microphone_access", "open_microphone_settings"] },
    { id: "input-monitoring", label: "setInputMon", sub: "setInputMonSub", status: "input_monitoring_status",
      fix: ["open_input_monitoring_settings"] },
  ];

  function permissionsMarkup() {
    const row = (permission) => `<div class="row">
        <div class="row-text"><b>${html(permission.label)}</b><small>${html(permission.sub)}</small></div>
        <div class="status-cell" id="perm-${permission.id}" data-state="unknown">…</div></div>`;
    return `<section class="section" id="permissions"><h2>${html("setAccess")}</h2><div class="card rows">
        ${row(PERMISSIONS[0])}
        <div id="perm-warning" class="warning" hidden></div>
        ${row(PERMISSIONS[1])}${row(PERMISSIONS[2])}</div></section>`;
  }

  function runFix(commands) {
    commands.reduce((previous, command) => previous.then(() => fire(command)), Promise.resolve());
  }

  // Only a changed status is redrawn, so a Fix button is never replaced under the pointer.
  function showPermission(permission, granted) {
    const cell = $("perm-" + permission.id);
    if (!cell) return;
    const state = granted ? "granted" : "needed";
    if (cell.dataset.state === state) return;
    cell.dataset.state = state;
    if (granted) {
      cell.innerHTML = `<span class="pill mint">${html("granted")}</span>`;
    } else {
      cell.innerHTML = `<button type="button" class="small">${html("fix")}</button>`;
      cell.querySelector("button").addEventListener("click", () => runFix(permission.fix));
    }
  }

  function accessibilityWarning(granted, report) {
    if (report.issue === "stale_grant") return text("accStaleHint");
    if (report.issue === "adhoc_rebuild") return text("accAdhocHint");
    if (!granted && typeof report.executablePath === "string" && report.executablePath !== "") {
      return text("accPathHint") + " " + report.executablePath;
    }
    if (!granted && typeof report.hint === "string" && report.hint !== "") return report.hint;
    return "";
  }

  async function refreshPermissions(current) {
    const granted = {};
    for (const permission of PERMISSIONS) granted[permission.id] = await statusOf(permission.status);
    const report = await diagnostics();
    if (!current()) return;
    for (const permission of PERMISSIONS) showPermission(permission, granted[permission.id]);
    const box = $("perm-warning");
    if (!box || !report) return;
    const warning = accessibilityWarning(granted.accessibility, report);
    if (box.dataset.text === warning) return;
    box.dataset.text = warning;
    box.hidden = warning === "";
    box.innerHTML = "";
    if (warning === "") return;
    const paragraph = document.createElement("p");
    paragraph.textContent = warning;
    box.append(paragraph);
    box.insertAdjacentHTML("beforeend", `<button type="button" class="small">${html("obOpenSettings")}</button>`);
    box.querySelector("button").addEventListener("click", () => fire("open_accessibility_settings"));
  }

  // Back from the system settings: the answers may have changed, and a stream opened while the microphone was
  // denied stays silent until it is rebuilt.
  function onVisible() {
    if (document.visibilityState !== "visible") return;
    const generation = renderGeneration;
    const current = () => generation === renderGeneration;
    if (page.route === "settings") {
      fire("prepare_microphone_access");
      refreshPermissions(current);
    } else if (page.route === "onboarding") {
      const step = STEPS[currentStep()];
      if (step.visible) step.visible(current);
    }
  }

  // ---------------------------------------------------------------------------------------------------------
  // Dictionary.
  const dictionary = () => (Array.isArray(S.dictionary) ? S.dictionary : []);
  // Each save shows its list at once; only the newest save's reply may replace it, so a slow answer to an
  // earlier save never brings back a list without the words added since.
  let dictionarySaves = 0;

  function saveDictionary(words) {
    const save = ++dictionarySaves;
    S.dictionary = words;
    renderWordList();
    invoke("dict_set", { words }).then((reply) => {
      if (save !== dictionarySaves) return;
      if (Array.isArray(reply)) S.dictionary = reply;
      renderWordList();
    }, () => null);
  }

  function addWord(input) {
    const word = input.value.trim();
    if (word !== "") {
      const lower = word.toLowerCase();
      const words = dictionary();
      if (!words.some((existing) => String(existing).toLowerCase() === lower)) saveDictionary([word, ...words]);
    }
    input.value = "";
    input.focus();
  }

  function removeWord(word) {
    saveDictionary(dictionary().filter((existing) => existing !== word));
  }

  function renderWordList() {
    const list = $("dict-list");
    if (!list) return;
    const words = dictionary();
    if (words.length === 0) {
      list.innerHTML = `<div class="empty">${icon("book")}<p>${html("dictEmpty")}</p></div>`;
      return;
    }
    const chips = words.map((word, index) =>
      `<span class="chip"><span class="chip-text">${escapeHtml(word)}</span>` +
      `<button type="button" class="chip-remove" data-index="${index}" aria-label="× ${escapeHtml(word)}">${icon("cross")}</button></span>`,
    ).join("");
    list.innerHTML = `<div class="chips">${chips}</div>
      <div class="dict-footer"><span class="note">${html("dictNote")}</span>` +
      `<span class="count">${words.length} ${escapeHtml(countWord(words.length, "words"))}</span></div>`;
    for (const button of list.querySelectorAll(".chip-remove")) {
      button.addEventListener("click", () => removeWord(words[Number(button.dataset.index)]));
    }
  }

  SCREENS.dictionary = {
    name: "dictionary",
    markup() {
      const head = `<h1>${html("dictTitle")}</h1><p class="sub">${html("dictSub")}</p>`;
      if (S.polish === false) {
        return `${head}<div class="callout locked">${icon("book")}<p>${html("dictLocked")}</p>
          <small>${html("dictEnableHint")}</small>
          <button type="button" class="primary" id="dict-enable">${html("dictEnable")}</button></div>`;
      }
      return `${head}<div class="add-row">
          <input id="dict-input" type="text" maxlength="60" placeholder="${html("dictPh")}" spellcheck="false"
            autocomplete="off" autocapitalize="off" autocorrect="off">
          <button type="button" class="primary square" id="dict-add" aria-label="+">${icon("plus")}</button></div>
        <div id="dict-list" class="card word-list"></div>`;
    },
    bind() {
      if (S.polish === false) {
        $("dict-enable").addEventListener("click", () => go("settings"));
        return;
      }
      const input = $("dict-input");
      $("dict-add").addEventListener("click", () => addWord(input));
      input.addEventListener("keydown", (event) => {
        if (event.key === "Enter" && !event.isComposing) {
          event.preventDefault();
          addWord(input);
        }
      });
      renderWordList();
      focusLater(input, 90);
    },
  };

  // ---------------------------------------------------------------------------------------------------------
  // Settings.
  function avatarLetter(user) {
    const name = user && typeof user.name === "string" ? user.name : "";
    const email = user && typeof user.email === "string" ? user.email : "";
    const source = (name !== "" ? name : email !== "" ? email : "?").trim();
    const first = Array.from(source)[0];
    return first === undefined ? "?" : first.toUpperCase();
  }

  SCREENS.settings = {
    name: "settings",
    markup() {
      const user = isObject(S.user) ? S.user : {};
      const name = typeof user.name === "string" ? user.name.trim() : "";
      return `<div class="card profile"><div class="avatar">${escapeHtml(avatarLetter(user))}</div>
          <div class="profile-text"><b>${name === "" ? "—" : escapeHtml(name)}</b><small>${escapeHtml(user.email || "")}</small></div></div>
        <section class="section"><h2>${html("setPrefs")}</h2><div class="card rows">
          <div class="row"><div class="row-text"><b>${html("setDictModel")}</b><small>${html("setDictModelSub")}</small></div>
            <span class="pill mint">RU + EN</span></div>
          <div class="row"><div class="row-text"><b>${html("setPolish")}</b><small>${html("setPolishSub")}</small></div>
            <button type="button" id="polish-switch" class="switch" role="switch" aria-checked="${S.polish !== false}"
              aria-label="${html("setPolish")}"><i></i></button></div></div></section>
        ${permissionsMarkup()}
        <section class="section"><div class="section-head"><h2>${html("setSupport")}</h2>
          <button type="button" class="small" id="ticket-new">${icon("plus")}<span>${html("ticketNew")}</span></button></div>
          <div id="ticket-list" class="card tickets"></div></section>
        <button type="button" class="ghost wide" id="logout">${icon("signout")}<span>${html("logout")}</span></button>
        <p class="footer"><a href="#" id="home-link">${escapeHtml(serviceHost)}</a> · Sayvo v${escapeHtml(S.version || "")}</p>`;
    },
    bind() {
      const toggle = $("polish-switch");
      toggle.addEventListener("click", () => {
        S.polish = S.polish === false;
        toggle.setAttribute("aria-checked", String(S.polish));
        fire("set_polish", { enabled: S.polish });
      });
      $("ticket-new").addEventListener("click", openTicketSheet);
      $("logout").addEventListener("click", signOut);
      $("home-link").addEventListener("click", (event) => {
        event.preventDefault();
        fire("open_url", { url: serviceUrl + "/" });
      });
      renderTickets();
      loadTickets();
      startPoll(refreshPermissions);
    },
  };

  async function signOut() {
    try {
      const reply = await invoke("auth_logout");
      if (isObject(reply)) S = reply;
    } catch (error) {
      // Signed out on this page either way.
    }
    page.feedbackShown = false;
    page.tickets = null;
    page.authMode = "login";
    go("auth");
  }

  // ---------------------------------------------------------------------------------------------------------
  // Support tickets.
  const TICKET_STATUS = {
    open: "ticketStatusOpen", in_progress: "ticketStatusInProgress", resolved: "ticketStatusResolved",
    closed: "ticketStatusClosed",
  };

  function ticketDate(createdAt) {
    if (typeof createdAt !== "number" || !Number.isFinite(createdAt)) return "";
    const locale = page.lang === "ru" ? "ru-RU" : "en-US";
    return new Intl.DateTimeFormat(locale, { month: "short", day: "numeric" }).format(new Date(createdAt * 1000));
  }

  function ticketRow(ticket) {
    const status = isObject(ticket) ? ticket.status : undefined;
    const label = TICKET_STATUS[status] || "ticketStatusOpen";
    const done = status === "resolved" || status === "closed";
    return `<div class="ticket"><div class="ticket-text"><b>${escapeHtml(ticket && ticket.subject)}</b>` +
      `<small>${escapeHtml(ticketDate(ticket && ticket.created_at))}</small></div>` +
      `<span class="pill ${done ? "success" : "gold"}">${html(label)}</span></div>`;
  }

  function renderTickets() {
    const list = $("ticket-list");
    if (!list) return;
    if (page.ticketsLoading) list.innerHTML = '<p class="muted">…</p>';
    else if (!page.tickets || page.tickets.length === 0) list.innerHTML = `<p class="muted">${html("ticketEmpty")}</p>`;
    else list.innerHTML = page.tickets.map(ticketRow).join("");
  }

  async function loadTickets() {
    page.ticketsLoading = true;
    renderTickets();
    let tickets = [];
    try {
      const reply = await invoke("list_tickets");
      if (isObject(reply) && Array.isArray(reply.tickets)) tickets = reply.tickets;
    } catch (error) {
      // Shown as an empty list.
    }
    page.tickets = tickets;
    page.ticketsLoading = false;
    if (page.route === "settings") renderTickets();
  }

  // ---------------------------------------------------------------------------------------------------------
  // Sheets: one at a time in the modal container.
  function openSheet(markup) {
    modal.innerHTML = `<div class="sheet" role="dialog" aria-modal="true">
        <button type="button" class="sheet-close" aria-label="Close">${icon("cross")}</button>${markup}</div>`;
    modal.hidden = false;
    return modal.firstElementChild;
  }

  function closeSheet(sheet) {
    if (sheet && modal.firstElementChild !== sheet) return;
    modal.innerHTML = "";
    modal.hidden = true;
  }

  function openTicketSheet() {
    const sheet = openSheet(`<h2>${html("ticketNew")}</h2>
      <label class="field"><span>${html("ticketSubject")}</span>
        <input id="ticket-subject" type="text" maxlength="200" placeholder="${html("ticketSubject")}"></label>
      <label class="field"><span>${html("ticketMessage")}</span>
        <textarea id="ticket-message" rows="4" maxlength="4000" placeholder="${html("ticketMessage")}"></textarea></label>
      <p id="ticket-error" class="form-error" hidden>${html("ticketErr")}</p>
      <button type="button" class="primary wide" id="ticket-send">${html("ticketSend")}</button>`);
    sheet.querySelector(".sheet-close").addEventListener("click", () => closeSheet(sheet));
    const send = $("ticket-send");
    send.addEventListener("click", async () => {
      const subject = $("ticket-subject").value.trim();
      const message = $("ticket-message").value.trim();
      if (subject === "" || message === "" || send.disabled) return;
      send.disabled = true;  // one ticket per click, however slow the service
      try {
        await invoke("create_ticket", { subject, message });
        closeSheet(sheet);
        loadTickets();
      } catch (error) {
        send.disabled = false;
        $("ticket-error").hidden = false;
      }
    });
    focusLater($("ticket-subject"), 80);
  }

  // Offered once per page life, when the application says feedback is due.
  function maybeFeedback() {
    if (S.feedbackDue !== true || page.feedbackShown) return;
    page.feedbackShown = true;
    setTimeout(openFeedbackSheet, 700);
  }

  function feedbackBand(rating) {
    if (rating >= 4) return { prompt: "fbPromptHigh", tags: "tagsHigh" };
    if (rating === 3) return { prompt: "fbPromptMid", tags: "tagsMid" };
    return { prompt: "fbPromptLow", tags: "tagsLow" };
  }

  function openFeedbackSheet() {
    let stars = "";
    for (let n = 1; n <= 5; n += 1) {
      stars += `<button type="button" class="star" data-star="${n}" aria-label="${n}">${icon("star")}</button>`;
    }
    const sheet = openSheet(`<div class="fb-body"><h2>${html("fbTitle")}</h2><p class="sub">${html("fbSub")}</p>
      <div class="stars">${stars}</div><div class="fb-detail" hidden></div></div>`);
    const state = { rating: 0, tags: [], sent: false };
    const starButtons = Array.from(sheet.querySelectorAll(".star"));
    const light = (upTo) => starButtons.forEach((star, index) => star.classList.toggle("lit", index < upTo));
    const detail = sheet.querySelector(".fb-detail");

    sheet.querySelector(".sheet-close").addEventListener("click", () => {
      closeSheet(sheet);
      if (!state.sent) fire("feedback_dismiss");
    });
    for (const star of starButtons) {
      const n = Number(star.dataset.star);
      star.addEventListener("mouseenter", () => light(n));
      star.addEventListener("mouseleave", () => light(state.rating));
      star.addEventListener("click", () => {
        state.rating = n;
        state.tags = [];
        light(n);
        showFeedbackDetail(detail, state);
      });
    }
    sheet.querySelector(".stars").addEventListener("mouseleave", () => light(state.rating));

    function showFeedbackDetail(area, current) {
      const band = feedbackBand(current.rating);
      const tags = text(band.tags);
      area.innerHTML = `<p class="fb-prompt">${html(band.prompt)}</p>
        <div class="tags">${tags.map((tag, index) => `<button type="button" class="tag" data-tag="${index}" aria-pressed="false">${escapeHtml(tag)}</button>`).join("")}</div>
        <textarea id="fb-comment" rows="3" maxlength="500" placeholder="${html("fbCommentPh")}"></textarea>
        <button type="button" class="primary wide" id="fb-submit">${html("fbSubmit")}</button>`;
      area.hidden = false;
      area.classList.remove("open");
      void area.offsetWidth;  // restart the opening transition
      area.classList.add("open");
      for (const button of area.querySelectorAll(".tag")) {
        const tag = tags[Number(button.dataset.tag)];
        button.addEventListener("click", () => {
          const at = current.tags.indexOf(tag);
          if (at >= 0) current.tags.splice(at, 1);
          else current.tags.push(tag);
          button.setAttribute("aria-pressed", String(at < 0));
        });
      }
      $("fb-submit").addEventListener("click", () => {
        current.sent = true;
        fire("submit_feedback", { rating: current.rating, tags: current.tags.slice(), comment: $("fb-comment").value });
        sheet.querySelector(".fb-body").innerHTML = `<div class="fb-thanks"><div class="party" aria-hidden="true">🎉</div>` +
          `<h2>${html("fbThanks")}</h2><p class="sub">${html("fbThanksSub")}</p></div>`;
        setTimeout(() => closeSheet(sheet), 1400);
      });
    }
  }

  // The shell times the window's opening to this moment: its screen drawn, at start and at every reopening.
  const announceShown = () => requestAnimationFrame(() => { if (bridge && bridge.shown) bridge.shown(); });
  document.addEventListener("visibilitychange", () => { if (document.visibilityState === "visible") announceShown(); });
  start().finally(announceShown);
})();
