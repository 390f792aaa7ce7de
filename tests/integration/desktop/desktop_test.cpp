// The X11 backends on a real (virtual) desktop: Alt held, the global shortcuts, XTest typing into a GTK text
// view in any script and with Alt held, and the caret context read through AT-SPI.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/app_state.h"
#include "app/ptt_triggers.h"
#include "core/child_process.h"
#include "core/unicode.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_shell.h"
#include "platform/global_shortcuts.h"
#include "platform/linux/x11_backends.h"
#include "support/eventually.h"
#include "support/keyboard_locks.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/x11_desktop.h"
#include "text/delivery_check.h"
#include "text/insertion.h"

namespace sayvo {
namespace {

using namespace std::chrono_literals;

void xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"/usr/bin/xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  testing::run_process(argv);
}

using testing::eventually;

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* why = std::getenv("SAYVO_NO_DISPLAY")) GTEST_SKIP() << "no desktop: " << why;
  }
};

// A GTK text view holding `initial`, focused, whose content is mirrored into a file.
class TextField {
 public:
  explicit TextField(const std::string& initial) {
    auto child = ChildProcess::start({SAYVO_TEXT_FIELD_APP, (dir_ / "content.txt").string(), initial}, {});
    if (child) app_.emplace(std::move(*child));
    eventually([&] { return std::filesystem::exists(dir_ / "content.txt"); });
    xdotool({"search", "--sync", "--name", "sayvo-typing-target", "windowactivate", "--sync"});
    // Keys sent before the view has the focus would go elsewhere: the field says when it has it.
    eventually([&] { return std::filesystem::exists(dir_ / "content.txt.focused"); });
  }
  // Closing its X connection ends it; once in a while under load it did not, and the wait for it never returned:
  // then a signal does.
  ~TextField() {
    xdotool({"search", "--name", "sayvo-typing-target", "windowkill"});
    if (app_) (void)app_->wait_for(5s);
  }
  std::string content() const { return testing::read_text(dir_ / "content.txt"); }
  // The hardware keycodes of the key presses it saw, one per line.
  std::string key_presses() const { return testing::read_text(dir_ / "content.txt.keys"); }
  bool shows(const std::string& expected) const {
    return eventually([&] { return content() == expected; });
  }

 private:
  testing::TempDir dir_;
  std::optional<ChildProcess> app_;
};

// The Alt-key monitor on this display's own input state, with a capture that is ready.
struct LiveKeyMonitor {
  static platform::PlatformServices with_x11_input(platform::FakeServices& fakes) {
    platform::PlatformServices services = fakes.services();
    services.input = platform::make_x11_input_state();
    return services;
  }
  LiveKeyMonitor() {
    state.microphone.stream_live.store(true);
    state.microphone.capture->lock()->sample_rate = 16000;
    state.push_to_talk.start_key_monitor(shell);
  }
  platform::FakeShell shell;
  platform::FakeServices fakes;
  AppState state{with_x11_input(fakes)};
};

TEST_F(Desktop, AltHeldGivesExactlyOneStartAndOneStop) {
  LiveKeyMonitor monitor;
  auto& [shell, fakes, state] = monitor;

  xdotool({"keydown", "alt"});
  ASSERT_TRUE(shell.wait_for_events("ptt-start", 1, 2s));
  std::this_thread::sleep_for(100ms);  // several polls while held
  xdotool({"keyup", "alt"});
  ASSERT_TRUE(shell.wait_for_events("ptt-stop", 1, 2s));
  std::this_thread::sleep_for(100ms);
  state.threads.stop();
  EXPECT_EQ(shell.count_events("ptt-start"), 1u);
  EXPECT_EQ(shell.count_events("ptt-stop"), 1u);
  EXPECT_EQ(shell.events().front().payload, false);
}

// Let go alone, Alt opens the focused application's menu bar in many toolkits: during a hold the application sees
// it go with a key that types nothing.
TEST_F(Desktop, AHeldAltReachesTheFocusedWindowWithAKeyThatTypesNothing) {
  TextField field("");
  LiveKeyMonitor monitor;
  auto& [shell, fakes, state] = monitor;
  xdotool({"keydown", "alt"});
  ASSERT_TRUE(shell.wait_for_events("ptt-start", 1, 2s));
  std::this_thread::sleep_for(100ms);
  xdotool({"keyup", "alt"});
  ASSERT_TRUE(shell.wait_for_events("ptt-stop", 1, 2s));
  state.threads.stop();
  EXPECT_EQ(shell.count_events("ptt-cancel"), 0u);  // the masking key is not a chord
  std::string presses = field.key_presses();
  EXPECT_NE(presses, "64\n") << "only Alt was seen";
  EXPECT_TRUE(presses.starts_with("64\n")) << presses;
  EXPECT_EQ(field.content(), "");
}

// Alt+Tab and Alt+Shift are window and layout switches, not dictations; Alt+Space is a trigger of its own.
TEST_F(Desktop, AltChordsCancelTheHold) {
  LiveKeyMonitor monitor;
  auto& [shell, fakes, state] = monitor;

  xdotool({"keydown", "alt"});
  ASSERT_TRUE(shell.wait_for_events("ptt-start", 1, 2s));
  xdotool({"keydown", "space"});
  xdotool({"keyup", "space"});
  xdotool({"keydown", "Tab"});
  ASSERT_TRUE(shell.wait_for_events("ptt-cancel", 1, 2s));
  xdotool({"keyup", "Tab"});
  xdotool({"keydown", "shift"});
  xdotool({"keyup", "shift"});
  xdotool({"keyup", "alt"});
  xdotool({"keydown", "shift"});
  xdotool({"keydown", "alt"});
  xdotool({"keyup", "alt"});
  xdotool({"keyup", "shift"});
  // One more plain hold marks the end: everything before it has been looked at.
  xdotool({"keydown", "alt"});
  ASSERT_TRUE(shell.wait_for_events("ptt-start", 2, 2s));
  xdotool({"keyup", "alt"});
  ASSERT_TRUE(shell.wait_for_events("ptt-stop", 1, 2s));
  state.threads.stop();
  EXPECT_EQ(shell.event_names(), (std::vector<std::string>{"ptt-start", "ptt-cancel", "ptt-start", "ptt-stop"}));
}

// The key the user chose, and only it: the other Alt or Ctrl, or Alt alone for Ctrl+Alt, starts nothing.
TEST_F(Desktop, TheChosenPushToTalkKeyStartsARecordingAndTheOthersDoNot) {
  struct Case {
    TriggerKey key;
    std::vector<std::string> held;               // pressed together, released in reverse
    std::vector<std::vector<std::string>> idle;  // presses that must start nothing
  };
  const Case cases[] = {
      {TriggerKey::right_ctrl, {"Control_R"}, {{"Alt_L"}, {"Control_L"}, {"Alt_R"}}},
      {TriggerKey::right_alt, {"Alt_R"}, {{"Alt_L"}, {"Control_R"}}},
      {TriggerKey::ctrl_alt, {"Control_L", "Alt_L"}, {{"Alt_L"}, {"Control_R"}}},
      {TriggerKey::alt, {"Alt_L"}, {{"Control_R"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(trigger_key_name(c.key)));
    LiveKeyMonitor monitor;
    auto& [shell, fakes, state] = monitor;
    state.platform.input->set_trigger_key(c.key);
    auto press = [](const std::vector<std::string>& keys) {
      for (const std::string& key : keys) testing::physical_key(key.c_str(), true);
      std::this_thread::sleep_for(150ms);  // several polls while held
      for (auto key = keys.rbegin(); key != keys.rend(); ++key) testing::physical_key(key->c_str(), false);
    };
    for (const auto& keys : c.idle) press(keys);
    // The chosen key comes last: everything before it has been looked at when its start arrives.
    press(c.held);
    ASSERT_TRUE(shell.wait_for_events("ptt-stop", 1, 2s));
    state.threads.stop();
    EXPECT_EQ(shell.event_names(), (std::vector<std::string>{"ptt-start", "ptt-stop"}));
  }
}

TEST_F(Desktop, ACombinationOwnedElsewhereIsRefusedWithTheXError) {
  auto owner = platform::make_system_global_shortcuts();
  auto latecomer = platform::make_system_global_shortcuts();
  ASSERT_TRUE(owner->register_shortcuts({"Super+F9"}, [](platform::ShortcutState) {}));
  auto refused = latecomer->register_shortcuts({"Super+F9", "Super+F10"}, [](platform::ShortcutState) {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "BadAccess (attempt to access private resource denied)");
}

TEST_F(Desktop, CtrlAltSpaceArrivesThroughTheShortcut) {
  auto shortcuts = platform::make_system_global_shortcuts();
  ASSERT_NE(shortcuts, nullptr);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<platform::ShortcutState> seen;
  auto registered = shortcuts->register_shortcuts({"Alt+Space", "Ctrl+Alt+Space"}, [&](platform::ShortcutState state) {
    std::lock_guard lock(mutex);
    seen.push_back(state);
    changed.notify_all();
  });
  // A window manager may own Alt+Space: then only that one is refused, and Ctrl+Alt+Space still works.
  if (!registered) {
    EXPECT_EQ(registered.error(), "BadAccess (attempt to access private resource denied)");
  }

  xdotool({"keydown", "ctrl+alt+space"});
  xdotool({"keyup", "space"});
  xdotool({"keyup", "ctrl+alt"});
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, 3s, [&] { return seen.size() >= 2; }));
  EXPECT_EQ(seen, (std::vector<platform::ShortcutState>{platform::ShortcutState::pressed,
                                                        platform::ShortcutState::released}));
}

// Two layouts with the second one active, then Caps Lock on: what arrives is what was asked for, and the
// keyboard is left as the user had it.
TEST_F(Desktop, TypesExactlyUnderAnyLayoutGroupAndCapsLock) {
  ASSERT_EQ(std::system("setxkbmap -layout us,ru"), 0);
  auto keyboard = platform::make_xtest_keyboard();
  ASSERT_NE(keyboard, nullptr);
  TextField field("");

  testing::lock_keyboard({.group = 1});
  const std::string russian = "Привет, мир. OK?";
  ASSERT_TRUE(keyboard->type_text(russian));
  EXPECT_TRUE(field.shows(russian)) << field.content();
  EXPECT_EQ(testing::keyboard_locks().group, 1);

  testing::lock_keyboard({.group = 0, .caps = true});
  ASSERT_TRUE(keyboard->type_text(" Hello, World"));
  EXPECT_TRUE(field.shows(russian + " Hello, World")) << field.content();
  EXPECT_TRUE(testing::keyboard_locks().caps);
  testing::lock_keyboard({});
  std::system("setxkbmap -layout us");
}

// Characters no key gives (here "😀" and "✓") borrow spare keycodes; the keymap is whole again once the keyboard
// has given them back.
TEST_F(Desktop, BorrowedKeycodesAreGivenBack) {
  const int spare = testing::empty_keycodes();
  ASSERT_GT(spare, 2);
  {
    auto keyboard = platform::make_xtest_keyboard();
    ASSERT_NE(keyboard, nullptr);
    TextField field("");
    ASSERT_TRUE(keyboard->type_text("😀✓"));
    EXPECT_TRUE(field.shows("😀✓")) << field.content();
  }
  EXPECT_EQ(testing::empty_keycodes(), spare);
}

TEST_F(Desktop, TypesExactlyTheTextInAnyScriptAlsoWithAltHeld) {
  auto keyboard = platform::make_xtest_keyboard();
  ASSERT_NE(keyboard, nullptr);
  TextField field("");
  const std::string greeting = "Hello, мир! ß 😀";
  ASSERT_TRUE(keyboard->type_text(greeting));
  ASSERT_TRUE(field.shows(greeting)) << field.content();

  xdotool({"keydown", "alt"});
  ASSERT_TRUE(keyboard->type_text(" Ωμέγα ✓ ẞ"));
  xdotool({"keyup", "alt"});
  ASSERT_TRUE(field.shows(greeting + " Ωμέγα ✓ ẞ")) << field.content();
}

TEST_F(Desktop, TypesALongMixedText) {
  auto keyboard = platform::make_xtest_keyboard();
  ASSERT_NE(keyboard, nullptr);
  TextField field("");
  std::string text;
  const char* pieces[] = {"Dictation ", "работает ", "überall, ",   "日本語も ",
                          "😀🎉 ",        "(1+2=3)! ", "\"quotes\" ", "ĉĝĥ; "};
  for (int i = 0; unicode::count_scalars(text) < 500; ++i) text += pieces[i % 8];
  ASSERT_TRUE(keyboard->type_text(text));
  ASSERT_TRUE(field.shows(text)) << field.content();
}

// The first field of a session waits for the accessibility bus and its registry to start, which on a loaded machine
// takes seconds: the waits below bound a hang, not a speed.
TEST_F(Desktop, LeadingSpaceFollowsTheCharacterBeforeTheCaret) {
  auto accessibility = platform::make_atspi_accessibility();
  struct Case {
    const char* initial;
    const char* prepared;
  };
  for (Case c : {Case{"Hello", " world"}, Case{"Hello ", "world"}, Case{"Line\n", "world"}, Case{"", " world"}}) {
    TextField field(c.initial);
    ASSERT_TRUE(eventually([&] { return accessibility->focused_element_readable(); }, 20s)) << c.initial;
    EXPECT_EQ(text::prepare_insert_text("world", *accessibility), c.prepared) << "after \"" << c.initial << "\"";
  }
}

// After typing, the field is read back: the text that arrived confirms the dictation, any other text does not.
TEST_F(Desktop, TypedTextIsConfirmedByReadingTheFieldBack) {
  auto accessibility = platform::make_atspi_accessibility();
  auto keyboard = platform::make_xtest_keyboard();
  TextField field("Dear Ana,");
  ASSERT_TRUE(eventually([&] { return accessibility->focused_element_readable(); }, 20s));
  ASSERT_TRUE(keyboard->type_text(" привет, world"));
  ASSERT_TRUE(field.shows("Dear Ana, привет, world"));
  text::Delivery delivery = text::check_delivery(*accessibility, " привет, world");
  EXPECT_EQ(delivery.outcome, DictationOutcome::confirmed);
  EXPECT_TRUE(delivery.application.has_value());
  EXPECT_EQ(text::check_delivery(*accessibility, " goodbye").outcome, DictationOutcome::mismatch);
}

// An application with a tree larger than one application's search budget comes first in the registry: the field
// in the active window is still found, as the search starts there.
TEST_F(Desktop, TheActiveWindowIsSearchedFirst) {
  auto crowd = ChildProcess::start({SAYVO_TEXT_FIELD_APP, "--crowd", "5000"}, {});
  ASSERT_TRUE(crowd);
  xdotool({"search", "--sync", "--name", "sayvo-crowd"});
  auto accessibility = platform::make_atspi_accessibility();
  TextField field("Hello");
  EXPECT_TRUE(eventually([&] { return accessibility->focused_element_readable(); }, 20s));
  EXPECT_EQ(text::prepare_insert_text("world", *accessibility), " world");
  xdotool({"search", "--name", "sayvo-crowd", "windowkill"});
  (void)crowd->wait_for(5s);  // stopped by signal should closing its X connection not end it
}

bool accessibility_bus_enabled() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                                "Get", g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"),
                                                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  bool enabled = false;
  if (reply != nullptr) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    enabled = g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return enabled;
}

// Granting Accessibility turns the desktop's accessibility bus on: Chromium, Electron and Qt applications expose
// their text fields only then.
TEST_F(Desktop, GrantingAccessibilityTurnsTheAccessibilityBusOn) {
  auto accessibility = platform::make_atspi_accessibility();
  EXPECT_FALSE(accessibility_bus_enabled());
  EXPECT_TRUE(accessibility->request_trust());
  EXPECT_TRUE(accessibility_bus_enabled());
}

}  // namespace
}  // namespace sayvo
