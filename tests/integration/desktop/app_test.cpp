// The real application on a private desktop: its windows and their X properties, the HUD's place and
// click-through, the page bridge both ways, one instance per session, and an orderly end.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include "core/child_process.h"
#include "core/endpoints.h"
#include "core/json.h"
#include "platform/linux/x11_backends.h"
#include "support/eventually.h"
#include "support/loopback_server.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/x11_desktop.h"

namespace sayvo {
namespace {

using namespace std::chrono_literals;

std::string run(const std::vector<std::string>& argv) { return testing::run_process(argv).out; }

bool eventually(const std::function<bool()>& condition) { return testing::eventually(condition, 20s, 50ms); }

struct WindowInfo {
  long id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false, override_redirect = false;
};

std::vector<WindowInfo> sayvo_windows() {
  std::vector<WindowInfo> windows;
  std::string ids = run({"/usr/bin/xdotool", "search", "--name", "^Sayvo$"});
  std::stringstream lines(ids);
  for (std::string id; std::getline(lines, id);) {
    if (id.empty()) continue;
    std::string info = run({"/usr/bin/xwininfo", "-id", id});
    auto number = [&](const char* key) {
      std::smatch match;
      std::regex pattern(std::string(key) + R"(:\s+(-?\d+))");
      return std::regex_search(info, match, pattern) ? std::stoi(match[1]) : 0;
    };
    WindowInfo window{std::stol(id),
                      number("Absolute upper-left X"),
                      number("Absolute upper-left Y"),
                      number("Width"),
                      number("Height"),
                      info.find("IsViewable") != std::string::npos,
                      info.find("Override Redirect State: yes") != std::string::npos};
    // The tray's fallback icon is a small window of the same name.
    if (window.viewable && window.width >= 150) windows.push_back(window);
  }
  return windows;
}

class App : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* why = std::getenv("SAYVO_NO_DISPLAY")) GTEST_SKIP() << "no desktop: " << why;
  }
  void TearDown() override {
    if (app_ > 0) {
      ::kill(app_, SIGKILL);
      ::waitpid(app_, nullptr, 0);
    }
  }
  // Starts the app with its output in a file; `pages` replaces the embedded pages when given; `extra` adds
  // environment variables.
  void start(const std::optional<std::filesystem::path>& pages = std::nullopt,
             const std::vector<std::string>& extra = {}) {
    // A closed port instead of the built-in service, which these cases do not need started.
    std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0", "HOME=" + dir.path().string(),
                                    "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                    "TEMBRO_API_URL=http://127.0.0.1:9/api/graphql"};
    if (pages) env.push_back("SAYVO_UI_DIR=" + pages->string());
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<std::string> argv = {"/usr/bin/env"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {"/bin/sh", "-c", "exec \"$0\" >\"$1\" 2>&1", SAYVO_APP_PATH, (dir / "app.out").string()});
    auto child = ChildProcess::start(argv, {});
    ASSERT_TRUE(child);
    app_ = child->release();
  }
  std::string output() const { return testing::read_text(dir / "app.out"); }
  // Waits for the app to end; its exit status.
  int wait_exit() {
    int status = 0;
    ::waitpid(app_, &status, 0);
    app_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  testing::TempDir dir;
  pid_t app_ = -1;
};

TEST_F(App, WindowsHudPlacementAndClickThrough) {
  start();
  ASSERT_TRUE(eventually([] { return sayvo_windows().size() == 2; })) << output();
  WindowInfo main{}, hud{};
  for (const WindowInfo& window : sayvo_windows()) (window.override_redirect ? hud : main) = window;
  EXPECT_EQ(main.width, 460);
  EXPECT_EQ(main.height, 800);
  EXPECT_FALSE(main.override_redirect);
  EXPECT_EQ(hud.width, 200);
  EXPECT_EQ(hud.height, 180);
  EXPECT_EQ(hud.x, (1920 - 200) / 2);
  EXPECT_EQ(hud.y, 1080 - 180);
  std::string hud_properties = run({"/usr/bin/xprop", "-id", std::to_string(hud.id)});
  for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR"})
    EXPECT_NE(hud_properties.find(state), std::string::npos) << state;
  EXPECT_NE(hud_properties.find("Client accepts input or input focus: False"), std::string::npos);

  // A click where the HUD is lands on what is below it (here the root window).
  run({"/usr/bin/xdotool", "mousemove", std::to_string(hud.x + 100), std::to_string(hud.y + 160)});
  std::string under = run({"/usr/bin/xdotool", "getmouse", "--shell"});
  EXPECT_EQ(under.find("WINDOW=" + std::to_string(hud.id) + "\n"), std::string::npos) << under;
}

WindowInfo window_where(bool hud) {
  for (const WindowInfo& window : sayvo_windows())
    if (window.override_redirect == hud) return window;
  return WindowInfo{};
}

// A bottom panel: the main window fits above it and the HUD sits on it, also when the panel comes or goes later.
// (Changing the screen's size cannot be tried here: this Xvfb offers one fixed mode. The HUD follows a new monitor
// layout by the same periodic placement that follows a panel.)
TEST_F(App, WindowsStayInsideTheWorkArea) {
  auto dock = std::make_unique<testing::BottomDock>(400);
  ASSERT_TRUE(eventually([] { return testing::announced_work_area().height == 680; }));
  start();
  ASSERT_TRUE(eventually([] { return sayvo_windows().size() == 2; })) << output();
  ASSERT_TRUE(eventually([] { return window_where(true).y == 680 - 180; })) << window_where(true).y;
  WindowInfo main = window_where(false);
  EXPECT_EQ(main.width, 460);
  EXPECT_LE(main.height, 680);
  EXPECT_GE(main.y, 0);
  EXPECT_LE(main.y + main.height, 680);

  dock.reset();
  EXPECT_TRUE(eventually([] { return window_where(true).y == 1080 - 180; })) << window_where(true).y;
  dock = std::make_unique<testing::BottomDock>(60);
  EXPECT_TRUE(eventually([] { return window_where(true).y == 1080 - 60 - 180; })) << window_where(true).y;
}

// Without a compositing manager the windows are cut to the card and the pill: their margins show the wallpaper,
// not black. When one starts, the margins become transparent (the manager paints its own backdrop there).
TEST_F(App, WindowMarginsAreNeverBlack) {
  constexpr unsigned kWallpaper = 0x336699;
  testing::paint_wallpaper(kWallpaper);
  start();
  ASSERT_TRUE(eventually([] { return sayvo_windows().size() == 2; })) << output();
  const WindowInfo main = window_where(false), hud = window_where(true);
  const std::pair<int, int> margins[] = {{main.x + 3, main.y + 3},
                                         {main.x + 30, main.y + 30} /* the card's rounded corner */,
                                         {hud.x + 3, hud.y + hud.height - 40} /* below the main window */};
  auto margins_show = [&](const std::function<bool(unsigned)>& wanted) {
    for (auto [x, y] : margins)
      if (!eventually([&] { return wanted(testing::screen_pixel(x, y)); }))
        return ::testing::AssertionFailure()
               << std::hex << testing::screen_pixel(x, y) << " at " << std::dec << x << "," << y;
    return ::testing::AssertionSuccess();
  };
  EXPECT_TRUE(margins_show([](unsigned pixel) { return pixel == kWallpaper; }));
  EXPECT_NE(testing::screen_pixel(main.x + main.width / 2, main.y + main.height / 2), kWallpaper);

  if (!std::filesystem::exists("/usr/bin/xcompmgr")) GTEST_SKIP() << "xcompmgr is not installed";
  auto compositor = ChildProcess::start({"/usr/bin/xcompmgr"}, {});
  ASSERT_TRUE(compositor);
  const pid_t compositor_pid = compositor->release();
  EXPECT_TRUE(eventually([&] { return output().find("a compositing manager runs") != std::string::npos; }));
  EXPECT_TRUE(margins_show([](unsigned pixel) { return pixel != 0; }));
  ::kill(compositor_pid, SIGTERM);
  ::waitpid(compositor_pid, nullptr, 0);
}

// Under a Wayland session the windows still come up (through XWayland) and the log says what that means. (No
// Wayland compositor runs here, so the choice of GDK's X11 backend itself is not seen.)
TEST_F(App, AWaylandSessionRunsThroughXWaylandAndSaysSo) {
  start(std::nullopt, {"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-sayvo-test"});
  ASSERT_TRUE(eventually([] { return sayvo_windows().size() == 2; })) << output();
  EXPECT_NE(output().find("Wayland session: This is a Wayland session. Sayvo runs through XWayland"), std::string::npos)
      << output();
}

TEST_F(App, PageBridgeBothWays) {
  start(std::filesystem::path(SAYVO_BRIDGE_PAGES));
  ASSERT_TRUE(eventually([&] { return output().find("EVENT hud") != std::string::npos; })) << output();
  std::string out = output();
  EXPECT_NE(out.find(R"(RESULT {"authed":false,)"), std::string::npos) << out;
  EXPECT_NE(
      out.find(
          "REJECT string invalid args `enabled` for command `set_polish`: invalid type: a string, expected a boolean"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("REJECT string command no_such_command not found"), std::string::npos) << out;
  EXPECT_NE(out.find("URL " + service::service_base_url() + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find(R"(EVENT main "dark")"), std::string::npos) << out;
  EXPECT_NE(out.find(R"(EVENT hud "dark")"), std::string::npos) << out;

  // What a page may not do.
  EXPECT_NE(out.find("HUD REJECT command app_state is not available to the hud window"), std::string::npos) << out;
  EXPECT_NE(out.find("UNKEYED REJECT messages are taken only from the app's own pages"), std::string::npos) << out;
  EXPECT_EQ(out.find("UNKEYED ANSWERED"), std::string::npos) << out;
  EXPECT_NE(out.find("DEEP REJECT invalid command message"), std::string::npos) << out;
  EXPECT_EQ(out.find("INLINE RAN"), std::string::npos) << out;
  EXPECT_EQ(out.find("FRAME RAN"), std::string::npos) << out;

  // The same height asked for three times: the window takes it and keeps its centre, no drift.
  ASSERT_TRUE(eventually([&] { return output().find("HEIGHT SET") != std::string::npos; })) << output();
  EXPECT_TRUE(eventually([] { return window_where(false).height == 500; })) << window_where(false).height;
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(window_where(false).y, (1080 - 800) / 2 + 150);
  EXPECT_TRUE(eventually([&] { return output().find("STILL ON sayvo:") != std::string::npos; })) << output();
}

// The commands that wait on the service run off the main loop: while three of them hang on a service that never
// answers, the page's quick commands keep being answered.
TEST_F(App, TheMainLoopKeepsAnsweringWhileTheServiceHangs) {
  testing::LoopbackServer service;
  service.reply_with({.hang = true});
  start(std::filesystem::path(SAYVO_WATCHDOG_PAGES),
        {"TEMBRO_API_URL=" + service.url("/api/graphql"), "TEMBRO_ASR_URL=" + service.url("/asr-mix/transcribe")});
  ASSERT_TRUE(eventually([&] { return output().find("WATCHDOG ") != std::string::npos; })) << output();
  std::smatch figures;
  const std::string out = output();
  ASSERT_TRUE(std::regex_search(out, figures, std::regex(R"(WATCHDOG answered=(\d+) slowest_ms=(\d+) pending=(\d+))")));
  EXPECT_EQ(std::stoi(figures[3]), 3) << "the hanging commands were still waiting: " << out;
  // A main loop held by a hanging command answers nothing, or seconds late; here the answers come in milliseconds.
  EXPECT_GE(std::stoi(figures[1]), 5) << out;
  EXPECT_LT(std::stoi(figures[2]), 1500) << out;
  RecordProperty("slowest_answer_ms", figures[2].str());
  std::cout << "main loop while the service hangs: " << figures[1] << " answers, slowest " << figures[2] << " ms\n";
  EXPECT_EQ(service.requests().size(), 3u);
}

// The window has no system title bar: pressing on the page's own title bar and moving the pointer moves it.
TEST_F(App, TheMainPagesTitleBarMovesTheWindow) {
  start();
  ASSERT_TRUE(eventually([] { return sayvo_windows().size() == 2; })) << output();
  auto main_window = [] {
    for (const WindowInfo& window : sayvo_windows())
      if (!window.override_redirect) return window;
    return WindowInfo{};
  };
  const WindowInfo before = main_window();
  // Retried until the page has loaded; the press lands beside the wordmark, 24 px margin + half the 46 px bar.
  bool moved = eventually([&] {
    WindowInfo now = main_window();
    int x = now.x + 300, y = now.y + 24 + 23;
    run({"/usr/bin/xdotool", "mousemove", std::to_string(x), std::to_string(y), "mousedown", "1", "sleep", "0.2",
         "mousemove", std::to_string(x + 100), std::to_string(y + 80), "sleep", "0.2", "mouseup", "1"});
    now = main_window();
    return now.x != before.x || now.y != before.y;
  });
  EXPECT_TRUE(moved) << output();
}

// The whole way from keys typed into the embedded sign-up page, through the bridge and the account command, to
// the service and the saved store.
TEST_F(App, SigningUpOnTheMainPageReachesTheServiceAndTheStore) {
  testing::LoopbackServer service;
  service.reply_with({200, R"({"data":{"register":{"token":"tok-desktop","user":{"id":"u1",)"
                           R"("email":"ana@example.com","name":"Ana"}}}})"});
  start(std::nullopt, {"TEMBRO_API_URL=" + service.url("/api/graphql")});
  ASSERT_TRUE(eventually([] { return sayvo_windows().size() == 2; })) << output();
  std::string main_id;
  for (const WindowInfo& window : sayvo_windows())
    if (!window.override_redirect) main_id = std::to_string(window.id);

  // The page focuses the empty name field once it has rendered; keys need the window to hold the focus.
  auto accessibility = platform::make_atspi_accessibility();
  // The character before the caret in the focused field ("" at its start).
  auto before_caret = [&]() -> std::optional<std::string> {
    auto context = accessibility->caret_context();
    return context ? std::optional(context->value) : std::nullopt;
  };
  ASSERT_TRUE(eventually([&] {
    run({"/usr/bin/xdotool", "windowactivate", "--sync", main_id});
    return before_caret() == "";
  })) << output();
  run({"/usr/bin/xdotool", "type", "--delay", "20", "Ana"});
  ASSERT_TRUE(eventually([&] { return before_caret() == "a"; }));
  run({"/usr/bin/xdotool", "key", "Tab", "type", "--delay", "20", "ana@example.com"});
  run({"/usr/bin/xdotool", "key", "Tab", "type", "--delay", "20", "secret1"});
  run({"/usr/bin/xdotool", "key", "Return"});

  ASSERT_TRUE(eventually([&] { return service.requests().size() == 1; })) << output();
  Json body = Json::parse(service.requests().at(0).body);
  EXPECT_EQ(body["variables"], (Json{{"e", "ana@example.com"}, {"n", "Ana"}, {"p", "secret1"}}));
  const auto store = dir / "config" / "app.sayvo.desktop" / "store.json";
  EXPECT_TRUE(eventually([&] { return testing::read_text(store).find("ana@example.com") != std::string::npos; }));
  EXPECT_EQ(testing::read_text(store).find("tok-desktop"), std::string::npos) << "the token lives in the keyring";
}

TEST_F(App, OneInstancePerSessionAndAnOrderlyEnd) {
  start();
  ASSERT_TRUE(eventually([] { return sayvo_windows().size() == 2; })) << output();
  auto second = testing::run_process(
      {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", "HOME=" + dir.path().string(), SAYVO_APP_PATH});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(sayvo_windows().size(), 2u);  // still the first instance's windows
  ::kill(app_, SIGTERM);
  EXPECT_EQ(wait_exit(), 0);
}

TEST(AppCommandLine, VersionAndHelp) {
  auto version = testing::run_process({SAYVO_APP_PATH, "--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "Sayvo 0.1.0\n");
  auto help = testing::run_process({SAYVO_APP_PATH, "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: sayvo"));
}

}  // namespace
}  // namespace sayvo
