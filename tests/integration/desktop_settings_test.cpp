// The desktop settings the main window changes: the push-to-talk key, starting at login, the tray and keyring
// notices, and what the Settings screen says recognises the user's speech.

#include <gtest/gtest.h>

#include "app/startup.h"
#include "platform/autostart.h"
#include "service/recognizer_info.h"
#include "support/command_fixture.h"

namespace sayvo {
namespace {

using testing::CommandFixture;

// Adds nothing of its own. call, fakes, shell, state, dir, log and saved_file all come from
// CommandFixture.
class DesktopSettings : public CommandFixture {};

TEST_F(DesktopSettings, TheChosenKeyIsAppliedAtOnceSavedAndAppliedAgainAtTheNextStart) {
  // call returns a value that is true on success and carries error() on refusal. The key must
  // reach the input fake immediately, not only after a restart.
  ASSERT_TRUE(call("set_trigger_key", {{"key", "right_ctrl"}}));
  EXPECT_EQ(fakes.input->trigger_key.load(), TriggerKey::right_ctrl);
  EXPECT_NE(saved_file().find("\"trigger_key\": \"right_ctrl\""), std::string::npos) << saved_file();
  EXPECT_EQ(call("app_state")->at("triggerKey"), "right_ctrl");

  // The refusal names the unknown key, and the previously applied key stays in force.
  auto refused = call("set_trigger_key", {{"key", "caps_lock"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "unknown push-to-talk key: caps_lock");
  EXPECT_EQ(fakes.input->trigger_key.load(), TriggerKey::right_ctrl);

  // Simulates the next start: a fresh AppState on fresh fakes, loaded from the directory the
  // fixture saved into, must push right_ctrl to its own input fake.
  platform::FakeServices next_fakes;
  AppState next(next_fakes.services());
  shell.configuration_directory = dir / "config";
  load_app_store(shell, next);
  EXPECT_EQ(next_fakes.input->trigger_key.load(), TriggerKey::right_ctrl);
}

TEST_F(DesktopSettings, StartAtLoginWritesAndRemovesTheAutostartEntry) {
  // Pointing XDG_CONFIG_HOME into the temp directory puts the entry at xdg/autostart. Its file
  // name is the application id followed by ".desktop".
  testing::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "xdg").c_str()};
  const auto entry = dir / "xdg/autostart/app.sayvo.desktop.desktop";
  EXPECT_EQ(call("app_state")->at("startAtLogin"), false);

  ASSERT_TRUE(call("set_start_at_login", {{"enabled", true}}));
  const std::string text = testing::read_text(entry);
  EXPECT_NE(text.find("\nExec=/"), std::string::npos) << text;  // this very executable, by its full path
  EXPECT_EQ(call("app_state")->at("startAtLogin"), true);

  // A desktop's own switch turns the entry off without removing it.
  testing::write_text(entry, text + "Hidden=true\n");
  // startAtLogin is read from the entry on each app_state call. A trailing Hidden=true therefore
  // reports false even though the file is still there.
  EXPECT_EQ(call("app_state")->at("startAtLogin"), false);

  ASSERT_TRUE(call("set_start_at_login", {{"enabled", false}}));
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_TRUE(call("set_start_at_login", {{"enabled", false}}));  // already gone is fine
  // A non-boolean `enabled` is refused.
  EXPECT_FALSE(call("set_start_at_login", {{"enabled", "yes"}}));
}

// A space forces quoting. "$" and '"' get a backslash, and that backslash is doubled for the
// entry's string escaping, so the expected text holds two backslashes before each. "%" becomes
// "%%". A plain path stays unquoted.
TEST(DesktopEntryArgument, QuotesWhatTheDesktopEntryRulesReserve) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/sayvo", "/usr/bin/sayvo"},
      {"/home/ana/My Apps/sayvo", R"("/home/ana/My Apps/sayvo")"},
      {"/opt/a$b/sayvo", R"("/opt/a\\$b/sayvo")"},
      {"/opt/100%/sayvo", R"("/opt/100%%/sayvo")"},
      {"/opt/q\"uote/sayvo", R"("/opt/q\\"uote/sayvo")"},
  };
  for (auto [path, expected] : cases) EXPECT_EQ(platform::desktop_entry_argument(path), expected) << path;
}

// tray_host false stands for a desktop with no StatusNotifier host. setup_hook must still succeed,
// flag tray_missing, log the reason and show the main window so the app can be reached.
TEST_F(DesktopSettings, WithoutATrayTheUserIsToldOnceAndTheWindowStaysReachable) {
  shell.configuration_directory = dir / "config";
  shell.tray_host = false;
  ASSERT_TRUE(setup_hook(shell, state));
  EXPECT_TRUE(state.tray_missing.load());
  EXPECT_NE(log().find("tray: no StatusNotifier host on this desktop"), std::string::npos);
  auto calls = shell.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "show main"), calls.end());
  // The notice stays due until tray_notice_seen. That call clears it and saves tray_notice_shown,
  // so it is shown once.
  EXPECT_EQ(call("app_state")->at("trayNoticeDue"), true);

  ASSERT_TRUE(call("tray_notice_seen"));
  EXPECT_EQ(call("app_state")->at("trayNoticeDue"), false);
  EXPECT_NE(saved_file().find("\"tray_notice_shown\": true"), std::string::npos);

  // Quitting from the window must end with status 0 even with no tray.
  ASSERT_TRUE(call("quit_app"));
  EXPECT_EQ(shell.exit_status(), 0);
}

// A keyring that merely did not answer keeps the session for the next start; only a desktop without one is told.
TEST_F(DesktopSettings, WithoutASecretServiceTheUserIsToldOnceThatTheSessionEndsAtQuit) {
  // The first error is the D-Bus answer given when no Secret Service exists, and it must raise the
  // notice. The second, a timeout, must not.
  const std::pair<platform::CredentialError, bool> cases[] = {
      {{"The name org.freedesktop.secrets was not provided by any .service files", true}, true},
      {{"no answer within 5 s"}, false},
  };
  for (const auto& [error, told] : cases) {
    fakes.credentials->set_read_failure(error);
    // Reloading the account runs the credential read again with the scripted failure.
    // keyringNoticeDue reflects the most recent load.
    state.account.load(dir / "config/store.json");
    EXPECT_EQ(call("app_state")->at("keyringNoticeDue"), told) << error.message;
  }
  fakes.credentials->set_read_failure(cases[0].first);
  state.account.load(dir / "config/store.json");
  ASSERT_TRUE(call("keyring_notice_seen"));
  EXPECT_EQ(call("app_state")->at("keyringNoticeDue"), false);
  // A further load with the same failure still reports false, because the seen flag survives
  // reloads.
  state.account.load(dir / "config/store.json");
  EXPECT_EQ(call("app_state")->at("keyringNoticeDue"), false) << "told once, not at every start";
}

TEST_F(DesktopSettings, TheRecogniserIsWhatTheServiceSaysOrNothing) {
  struct Case {
    testing::CannedReply reply;
    Json expected;
  };
  // A 200 with a non-empty engine gives the info with local true; an empty languages list is kept
  // as an empty array. A 404, an empty engine, a non-JSON body, or a 502 even with a valid body
  // all give null.
  const Case cases[] = {
      {{200, R"({"engine":"pocketsphinx","languages":["en"]})"},
       {{"engine", "pocketsphinx"}, {"languages", {"en"}}, {"local", true}}},
      {{200, R"({"engine":"whisper-1","languages":[]})"},
       {{"engine", "whisper-1"}, {"languages", Json::array()}, {"local", true}}},
      {{404, R"({"detail":"Not Found"})"}, nullptr},
      {{200, R"({"engine":""})"}, nullptr},
      {{200, "<html>"}, nullptr},
      {{502, R"({"engine":"pocketsphinx","languages":["en"]})"}, nullptr},
  };
  for (const Case& c : cases) {
    server.reply_with(c.reply);
    auto info = call("recognizer_info");
    // Every case succeeds as a command. An unusable answer becomes null, not an error.
    ASSERT_TRUE(info) << c.reply.body;
    EXPECT_EQ(*info, c.expected) << c.reply.body;
  }
  EXPECT_EQ(server.requests().back().target, "/asr-mix/recognizer");
}

// The final "transcribe" path segment becomes "recognizer" and any query is dropped. A URL whose
// path does not end in "transcribe" gives nullopt.
TEST(RecognizerUrl, SitsBesideTheTranscriptionAddress) {
  EXPECT_EQ(service::recognizer_url("http://127.0.0.1:47631/asr-mix/transcribe?polish=fast"),
            "http://127.0.0.1:47631/asr-mix/recognizer");
  EXPECT_EQ(service::recognizer_url("https://asr.example.com/v2/transcribe"), "https://asr.example.com/v2/recognizer");
  EXPECT_EQ(service::recognizer_url("https://asr.example.com/v1/audio/transcriptions"), std::nullopt);
}

}  // namespace
}  // namespace sayvo
