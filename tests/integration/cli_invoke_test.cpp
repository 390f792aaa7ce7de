// sayvo-cli invoke as a script sees it: the real dispatcher, store file, credential store and event log.

#include <gtest/gtest.h>

#include "core/json.h"
#include "platform/credential_store.h"
#include "store/store.h"
#include "store/store_lock.h"
#include "support/loopback_server.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace sayvo {
namespace {

// Each test runs the CLI with HOME and XDG_CONFIG_HOME set inside its own temporary directory, so
// the store, config and log never touch the real user's files.
class CliInvoke : public ::testing::Test {
 protected:
  testing::ProcessResult invoke(const std::string& command, const std::string& arguments = "") {
    std::vector<std::string> argv = {SAYVO_CLI_PATH, "invoke", command};
    // The arguments are passed as a single JSON argument and left out when empty.
    if (!arguments.empty()) argv.push_back(arguments);
    return testing::run_process(argv, {{"HOME", dir.path().string()}, {"XDG_CONFIG_HOME", (dir / "config").string()}});
  }
  // The store lives under the config home and the log under HOME; both paths follow the
  // environment set in invoke.
  std::filesystem::path store_file() const { return dir / "config/app.sayvo.desktop/store.json"; }
  std::string log() const { return testing::read_text(dir / "Library/Logs/Sayvo/sayvo.log"); }

  testing::TempDir dir;
};

// A fresh machine prints every default on one line, with keys in sorted order. Reading the state
// does not create the store file.
TEST_F(CliInvoke, AppStateOnAFreshMachine) {
  auto result = invoke("app_state");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out,
            R"({"authed":false,"dictionary":[],"feedbackDue":false,"historyEnabled":true,"historyMaxDays":30,)"
            R"("historyMaxEntries":500,"keyringNoticeDue":false,"onboardingComplete":false,"polish":true,)"
            R"("startAtLogin":false,"trayNoticeDue":false,"triggerKey":"alt","uiLang":null,)"
            R"("usageTotal":0,"user":null,"version":"0.1.0"})"
            "\n");
  EXPECT_FALSE(std::filesystem::exists(store_file()));
}

// set_polish prints null, echoes the change to standard error and appends it to the log.
TEST_F(CliInvoke, StoreCommandsSaveLogAndAnswer) {
  auto polish = invoke("set_polish", R"({"enabled": false})");
  EXPECT_EQ(polish.exit_code, 0) << polish.err;
  EXPECT_EQ(polish.out, "null\n");
  EXPECT_NE(polish.err.find("set_polish false\n"), std::string::npos);
  EXPECT_NE(log().find("] set_polish false\n"), std::string::npos);

  // Words are trimmed, and empties and duplicates that differ only in case are dropped, keeping
  // the first. " Sayvo " becomes "Sayvo", while "sayvo" and "" are removed.
  auto words = invoke("dict_set", R"({"words": [" Sayvo ", "sayvo", "", "Kubernetes"]})");
  EXPECT_EQ(words.out, "[\"Sayvo\",\"Kubernetes\"]\n");

  // The returned state carries the earlier polish change too, read back from the saved store.
  auto onboarding = invoke("complete_onboarding");
  EXPECT_EQ(onboarding.exit_code, 0) << onboarding.err;
  EXPECT_NE(onboarding.out.find(R"("onboardingComplete":true)"), std::string::npos);
  EXPECT_NE(onboarding.out.find(R"("polish":false)"), std::string::npos);

  // Parsing the file itself confirms that all three changes were saved to disk, not just answered.
  auto saved = parse_store(testing::read_text(store_file()));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->polish, false);
  EXPECT_EQ(saved->dictionary, (std::vector<std::string>{"Sayvo", "Kubernetes"}));
  EXPECT_TRUE(saved->onboarding_complete);
}

// Errors go to standard error with exit status 1 and nothing on standard output. A rejected
// command creates no store file.
TEST_F(CliInvoke, RejectionsGoToStandardErrorWithExitStatusOne) {
  auto unknown = invoke("no_such_command");
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err.find("error: command no_such_command not found\n"), std::string::npos);

  auto wrong = invoke("set_polish", R"({"enabled": "no"})");
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_NE(wrong.err.find("error: invalid args `enabled` for command `set_polish`"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(store_file()));
}

TEST_F(CliInvoke, WhileAnotherProcessHoldsTheStoreNothingIsWritten) {
  ASSERT_EQ(invoke("dict_set", R"({"words": ["Sayvo"]})").exit_code, 0);
  const std::string before = testing::read_text(store_file());
  // The lock is held until the end of the test. The CLI must report it and leave the file byte for
  // byte as it was.
  auto app = StoreLock::acquire(store_file());  // the app in the middle of its own save
  ASSERT_TRUE(app) << app.error();

  auto words = invoke("dict_set", R"({"words": ["Kubernetes"]})");
  EXPECT_NE(words.err.find("store not saved: store.json is locked by another process\n"), std::string::npos)
      << words.err;
  EXPECT_EQ(testing::read_text(store_file()), before);
}

// Starts with an empty keyring and a store file that holds the token itself. Reading the state
// already counts as signed in. The next save moves the token into the keyring and removes it from
// the file, and the state stays signed in. The keyring entry is deleted again at the end because
// it is shared outside the temporary directory.
TEST_F(CliInvoke, TokenInAnOlderFileMovesToTheKeyringOnTheNextSave) {
  if (const char* why = std::getenv("SAYVO_NO_KEYRING")) GTEST_SKIP() << "no Secret Service: " << why;
  auto keyring = platform::make_system_credential_store();
  ASSERT_TRUE(keyring->delete_token());
  std::filesystem::create_directories(store_file().parent_path());
  testing::write_text(store_file(), R"({"token": "legacy-token", "user": {"id": "1", "email": "a@b.c", "name": "A"}})");

  EXPECT_NE(invoke("app_state").out.find(R"("authed":true)"), std::string::npos);
  EXPECT_EQ(invoke("set_polish", R"({"enabled": true})").exit_code, 0);
  EXPECT_EQ(keyring->read_token().value(), std::optional<std::string>("legacy-token"));
  EXPECT_EQ(testing::read_text(store_file()).find("legacy-token"), std::string::npos);
  EXPECT_NE(invoke("app_state").out.find(R"("authed":true)"), std::string::npos);
  ASSERT_TRUE(keyring->delete_token());
}

}  // namespace
}  // namespace sayvo

namespace sayvo {
namespace {

// Each stage prints exactly its result. The lang stage reports ru for mixed Cyrillic and Latin
// text.
TEST(CliText, StagesPrintTheirResults) {
  struct Case {
    const char* stage;
    const char* text;
    const char* out;
  };
  for (Case c : {Case{"cleanup", "the the cat", "The cat.\n"}, Case{"format", "done. 5 more", "Done.5 more.\n"},
                 Case{"lang", "привет world", "ru\n"}}) {
    auto result = testing::run_process({SAYVO_CLI_PATH, c.stage, c.text});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, c.out) << c.stage;
  }
}

// The polish request carries the stored dictionary, the detected language and the raw text, in
// sorted key order. No token is stored, so no Authorization header is sent.
TEST(CliText, PolishUsesTheStoredDictionaryAndDetectedLanguage) {
  testing::TempDir dir;
  testing::LoopbackServer server;
  server.reply_with({200, R"({"text":"Привет, мир."})"});
  std::filesystem::create_directories(dir / "config/app.sayvo.desktop");
  testing::write_text(dir / "config/app.sayvo.desktop/store.json", R"({"dictionary": ["Sayvo"]})");
  auto result =
      testing::run_process({SAYVO_CLI_PATH, "polish", "привет мир"}, {{"HOME", dir.path().string()},
                                                                      {"XDG_CONFIG_HOME", (dir / "config").string()},
                                                                      {"TEMBRO_POLISH_URL", server.url("/p")}});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "Привет, мир.\n");
  EXPECT_EQ(server.requests().at(0).body, R"({"dictionary":["Sayvo"],"lang":"ru","text":"привет мир"})");
  EXPECT_FALSE(server.requests().at(0).has_header("authorization"));
}

}  // namespace
}  // namespace sayvo

#include "core/wav_writer.h"
#include "support/audio_analysis.h"

namespace sayvo {
namespace {

// One second of a 440 Hz tone at 48 kHz goes through the whole dictation. The summary's stage
// times must add up to the after_release_ms in the log. For example, 120 + 30 + 5 must appear as
// 155, and the trailing space keeps 155 from matching 1550.
TEST(CliDictate, OneWholeDictationPrintsASummaryWhoseStagesAddUp) {
  testing::TempDir dir;
  testing::LoopbackServer server;
  server.reply_with({200, R"({"text":"dictated words"})"});
  ASSERT_TRUE(write_wav_mono_f32(dir / "speech.wav", testing::sine(440, 1.0, 48000), 48000));
  auto result = testing::run_process({SAYVO_CLI_PATH, "dictate", (dir / "speech.wav").string()},
                                     {{"HOME", dir.path().string()},
                                      {"XDG_CONFIG_HOME", (dir / "config").string()},
                                      {"TEMBRO_ASR_URL", server.url("/asr?polish=fast")}});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  Json summary = Json::parse(result.out);
  EXPECT_EQ(summary["text"], "dictated words");
  EXPECT_GE(summary["audio_ms"].get<int>(), 1000);
  std::string log = testing::read_text(dir / "Library/Logs/Sayvo/sayvo.log");
  auto latency = log.find(
      "] finish_recording latency summary after_release_ms=" +
      std::to_string(summary["asr_ms"].get<int>() + summary["polish_ms"].get<int>() + summary["insert_ms"].get<int>()) +
      " ");
  EXPECT_NE(latency, std::string::npos) << log;
  EXPECT_NE(log.find("] dictate: typing through "), std::string::npos);
  EXPECT_NE(result.err.find("event: usage-updated "), std::string::npos);
  // The live stream carried the recording: one chunked request with the tone in it.
  ASSERT_EQ(server.requests().size(), 1u);
  auto decoded = testing::decode_ogg_opus(server.requests()[0].body);
  ASSERT_TRUE(decoded);
  EXPECT_NEAR(testing::dominant_frequency(decoded->samples, 48000), 440, 5);
}

}  // namespace
}  // namespace sayvo
