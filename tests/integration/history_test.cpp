// The dictation history: what each dictation leaves there, recordings kept while recognition fails and sent
// again once the service answers (nothing typed then), the limits, the switch, and the commands the page uses.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>

#include "support/audio_analysis.h"
#include "support/command_fixture.h"
#include "text/history_retry.h"

namespace sayvo {
namespace {

using testing::CannedReply;
using testing::RecordedRequest;

// Polish is off so recognised text is stored verbatim. The history is opened under
// dir/data/history before each test.
class HistoryTest : public testing::CommandFixture {
 protected:
  HistoryTest() {
    state.account.set_polish_enabled(false);
    state.history.open(folder());
  }
  std::filesystem::path folder() const { return dir / "data/history"; }
  // unused_port gives a loopback port nothing listens on, so recognition fails to connect and the
  // dictation ends as recognition_failed.
  static std::string unreachable_asr_url() {
    return "http://127.0.0.1:" + std::to_string(testing::LoopbackServer::unused_port()) + "/asr-mix/transcribe";
  }
  // A kept recording is named after its entry's id.
  std::filesystem::path recording_of(const std::string& id) const { return folder() / "recordings" / (id + ".ogg"); }

  // The key counts as held for 1200 ms so no dictation here is a tap. Each lock is taken in its
  // own block and released before finish_recording runs.
  OrderedJson dictate(double seconds = 1.0) {
    {
      auto session = state.microphone.session.lock();
      session->recording = true;
      session->started_at = MonotonicClock::now() - std::chrono::milliseconds(1200);
    }
    {
      auto capture = state.microphone.capture->lock();
      capture->recording = true;
      capture->sample_rate = 16000;
      capture->samples = testing::sine(440, seconds, 16000);
    }
    auto summary = call("finish_recording");
    EXPECT_TRUE(summary) << (summary ? "" : summary.error());
    return summary ? *summary : OrderedJson();
  }
  // read_back scripts what the field shows before the caret and which application it belongs to. A
  // nullopt text means the field cannot be read.
  void field_shows(std::optional<std::string> before_caret, std::optional<std::string> application = "gedit") {
    platform::FakeAccessibility::Script script;
    script.read_back = {std::move(before_caret), std::move(application)};
    fakes.accessibility->set_script(script);
  }
};

TEST_F(HistoryTest, EachTypedDictationCarriesAReadBackOutcome) {
  struct Case {
    std::optional<std::string> field;
    std::optional<std::string> typing_failure;
    const char* outcome;
  };
  // A field ending in the typed text gives confirmed, other text gives mismatch, and an unreadable
  // field gives unconfirmed. A typing failure gives not_typed and records no application.
  const Case cases[] = {
      {"Dear Ana, hello world", std::nullopt, "confirmed"},
      {"Dear Ana, hello", std::nullopt, "mismatch"},
      {std::nullopt, std::nullopt, "unconfirmed"},
      {"", "the display refused synthetic keys", "not_typed"},
  };
  server.reply_with({200, R"({"text":"hello world"})"});
  for (const Case& c : cases) {
    field_shows(c.field);
    fakes.keyboard->set_failure(c.typing_failure);
    OrderedJson summary = dictate();
    EXPECT_EQ(summary["outcome"], c.outcome) << c.outcome;
    // entries() lists the newest entry first.
    HistoryEntry newest = state.history.entries().front();
    EXPECT_EQ(outcome_name(newest.outcome), c.outcome);
    EXPECT_EQ(newest.text, "hello world");
    EXPECT_EQ(newest.app, c.typing_failure ? std::nullopt : std::optional<std::string>("gedit"));
    // Only a failed recognition keeps its recording.
    EXPECT_FALSE(newest.recording);
  }
  EXPECT_EQ(state.history.entries().size(), 4u);
  EXPECT_EQ(shell.count_events("history-changed"), 4u);
  EXPECT_EQ(log().find("hello"), std::string::npos);  // the text lives in the history only
}

TEST_F(HistoryTest, AFailedRecognitionKeepsTheRecordingUntilTheServiceIsBack) {
  testing::ScopedEnv down{"TEMBRO_ASR_URL", unreachable_asr_url().c_str()};
  OrderedJson failed = dictate();
  EXPECT_EQ(failed["outcome"], "recognition_failed");
  ASSERT_EQ(state.history.entries().size(), 1u);
  HistoryEntry entry = state.history.entries().front();
  EXPECT_EQ(entry.outcome, DictationOutcome::recognition_failed);
  ASSERT_TRUE(entry.recording);
  struct stat info {};
  ASSERT_EQ(::stat(recording_of(entry.id).c_str(), &info), 0);
  // A kept recording is private to the user: mode 0600.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // AutomaticRetries keeps its own per-entry count of refusals across rounds. pending says whether
  // any entry is still eligible for an automatic retry.
  text::AutomaticRetries retries;
  EXPECT_TRUE(retries.pending(state.history));

  // Still down: nothing changes, the recording stays.
  EXPECT_EQ(retries.run(state.history, std::nullopt), 0u);
  EXPECT_TRUE(std::filesystem::exists(recording_of(entry.id)));

  // This later override replaces the unreachable URL for the rest of the test.
  testing::ScopedEnv back{"TEMBRO_ASR_URL", server.url("/asr-mix/transcribe").c_str()};
  server.reply_with({200, R"({"text":"the words I said"})"});
  EXPECT_EQ(retries.run(state.history, std::nullopt), 1u);
  EXPECT_EQ(server.requests().back().header("content-type"), "audio/ogg; codecs=opus");
  auto audio = testing::decode_ogg_opus(server.requests().back().body);
  ASSERT_TRUE(audio) << "the kept recording is Ogg Opus";
  // The recording is decoded at 48 kHz. Its strongest frequency must be within 5 Hz of the
  // recorded 440 Hz sine.
  EXPECT_NEAR(testing::dominant_frequency(audio->samples, 48000), 440, 5);

  HistoryEntry recognised = state.history.entries().front();
  EXPECT_EQ(recognised.text, "the words I said");
  // Recognised after the fact means not_typed. The recording is deleted and the retry is no longer
  // pending.
  EXPECT_EQ(recognised.outcome, DictationOutcome::not_typed);
  EXPECT_FALSE(recognised.recording);
  EXPECT_FALSE(std::filesystem::exists(recording_of(entry.id)));
  EXPECT_TRUE(fakes.keyboard->typed().empty());  // never typed into whatever has the focus now
  EXPECT_FALSE(retries.pending(state.history));
}

// A recording the service answers for but cannot take (broken, silent, refused) is not sent every round for ever:
// after three such answers it waits for the user's Retry, and it never holds up the entries after it. A service
// that is away or in passing trouble (5xx, 401, 429) ends the round and costs nothing of that allowance.
TEST_F(HistoryTest, AutomaticRetriesGiveUpOnlyOnWhatWouldFailAgain) {
  {
    testing::ScopedEnv down{"TEMBRO_ASR_URL", unreachable_asr_url().c_str()};
    dictate();
    dictate();
  }
  // Entries are newest first, so the older one is at the back.
  const std::string older = state.history.entries().back().id;
  const std::string newer = state.history.entries().front().id;
  text::AutomaticRetries retries;
  server.reply_with({503, R"({"detail":"loading"})"});
  // A 503 ends the round after its first request: 5 rounds, 5 requests, and nothing counted
  // against either entry.
  for (int round = 0; round < 5; ++round) EXPECT_EQ(retries.run(state.history, std::nullopt), 0u);
  EXPECT_EQ(server.requests().size(), 5u) << "one request a round: trouble ends the round";
  for (int status : {401, 429}) {
    server.reply_with({status, R"({"detail":"later"})"});
    // 401 and 429 behave the same over 6 more rounds, so both entries stay pending.
    for (int round = 0; round < 3; ++round) retries.run(state.history, std::nullopt);
  }
  EXPECT_TRUE(retries.pending(state.history));

  // Oldest first: the older recording is refused every time; the newer one, sent second, is recognised in the
  // round of the first refusal.
  std::atomic<int> sent = 0;
  // Only the second request overall succeeds; every other one gets a 400. Round 1 sends older
  // (refused, 1) and then newer (recognised). The next rounds send older twice more (3 and 4).
  // After its third refusal it is left alone, so sent ends at 4.
  server.set_handler([&](const RecordedRequest&) {
    return ++sent == 2 ? CannedReply{200, R"({"text":"the newer one"})"}
                       : CannedReply{400, R"({"detail":"truncated Ogg Opus stream"})"};
  });
  EXPECT_EQ(retries.run(state.history, std::nullopt), 1u);
  EXPECT_EQ(state.history.find(newer)->text, "the newer one");
  for (int round = 0; round < 5; ++round) retries.run(state.history, std::nullopt);
  EXPECT_EQ(sent.load(), 4) << "the older one three times, the newer once";
  EXPECT_FALSE(retries.pending(state.history));
  EXPECT_TRUE(std::filesystem::exists(recording_of(older))) << "kept for the user's own Retry";

  server.reply_with({200, R"({"text":"at last"})"});
  // The user's own Retry is not bound by the automatic allowance.
  ASSERT_TRUE(call("history_retry", {{"id", older}}));
  EXPECT_EQ(state.history.find(older)->text, "at last");
}

// A kept recording that vanished from the disk does not stop the retries of the entries after it.
TEST_F(HistoryTest, AVanishedRecordingHoldsUpNoOtherRetry) {
  {
    testing::ScopedEnv down{"TEMBRO_ASR_URL", unreachable_asr_url().c_str()};
    dictate();
    dictate();
  }
  const std::string older = state.history.entries().back().id;
  // Older's recording is removed. The round must still reach newer and recognise it, returning 1.
  ASSERT_TRUE(std::filesystem::remove(recording_of(older)));
  server.reply_with({200, R"({"text":"still here"})"});
  text::AutomaticRetries retries;
  EXPECT_EQ(retries.run(state.history, std::nullopt), 1u);
  EXPECT_EQ(state.history.entries().front().text, "still here");
}

TEST_F(HistoryTest, TheCommandsListCopyRetryDeleteAndClear) {
  // The first dictation meets a 503 and keeps its recording. The second's markup must come back
  // through the commands unchanged.
  server.reply_with({503, R"({"detail":"busy"})"});
  dictate();
  const std::string waiting = state.history.entries().front().id;
  server.reply_with({200, R"({"text":"<b>bold</b> words"})"});
  field_shows(std::nullopt);
  dictate();

  auto list = call("history_list");
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)["enabled"], true);
  ASSERT_EQ((*list)["entries"].size(), 2u);
  const Json& newest = (*list)["entries"][0];
  EXPECT_EQ(newest["text"], "<b>bold</b> words");
  EXPECT_EQ(newest["outcome"], "unconfirmed");
  EXPECT_TRUE(newest["durationMs"].is_number());
  EXPECT_EQ((*list)["entries"][1]["recording"], true);

  ASSERT_TRUE(call("copy_text", {{"text", newest["text"]}}));
  EXPECT_EQ(shell.clipboard(), std::vector<std::string>{"<b>bold</b> words"});

  // A successful retry returns the updated entry, now without a recording, so retrying again is
  // refused.
  auto retried = call("history_retry", {{"id", waiting}});
  ASSERT_TRUE(retried);
  EXPECT_EQ((*retried)["text"], "<b>bold</b> words");
  EXPECT_EQ((*retried)["recording"], false);
  EXPECT_EQ(call("history_retry", {{"id", waiting}}).error(), "this dictation has no recording to send again");

  ASSERT_TRUE(call("history_delete", {{"id", waiting}}));
  EXPECT_EQ(call("history_delete", {{"id", waiting}}).error(), "no such history entry");
  EXPECT_EQ(state.history.entries().size(), 1u);
  ASSERT_TRUE(call("history_clear"));
  EXPECT_TRUE(state.history.entries().empty());
}

TEST_F(HistoryTest, SwitchedOffItForgetsEverythingAndKeepsNothingNew) {
  testing::ScopedEnv down{"TEMBRO_ASR_URL", unreachable_asr_url().c_str()};
  dictate();
  const std::string id = state.history.entries().front().id;
  // Switching off removes every entry and its recording, saves the setting, and stores nothing
  // from later dictations.
  ASSERT_TRUE(call("set_history_enabled", {{"enabled", false}}));
  EXPECT_TRUE(state.history.entries().empty());
  EXPECT_FALSE(std::filesystem::exists(recording_of(id)));
  EXPECT_NE(saved_file().find("\"history_enabled\": false"), std::string::npos);
  EXPECT_EQ(call("app_state")->at("historyEnabled"), false);
  dictate();
  EXPECT_TRUE(state.history.entries().empty());
  EXPECT_EQ((*call("history_list"))["enabled"], false);
}

TEST_F(HistoryTest, TheLimitsAreSettingsAppliedAtOnceAndKeptInTheRecord) {
  const std::uint64_t now = unix_seconds_now();
  auto old = state.history.add({.at = now - 8 * 86400, .text = "eight days ago", .recording = true});
  ASSERT_TRUE(old);
  testing::write_text(recording_of(old->id), "OggS");
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(state.history.add({.at = now - 60 + i, .text = std::to_string(i)}));

  // Refused: maxEntries 9 (while 10 is accepted), maxDays 0, maxDays 3651, fractions, negatives
  // and a value beyond any integer. All give the same message.
  const std::pair<const char*, Json> refused[] = {
      {"fewer entries than allowed", Json{{"maxEntries", 9}, {"maxDays", 7}}},
      {"no days", Json{{"maxEntries", 10}, {"maxDays", 0}}},
      {"over ten years", Json{{"maxEntries", 10}, {"maxDays", 3651}}},
      {"a fraction", Json{{"maxEntries", 10.5}, {"maxDays", 7}}},
      {"negative", Json{{"maxEntries", -10}, {"maxDays", 7}}},
      {"beyond any integer", Json{{"maxEntries", 1e300}, {"maxDays", 7}}},
  };
  for (const auto& [why, args] : refused) {
    EXPECT_EQ(call("set_history_limits", args).error(), "history limits out of range") << why;
  }
  // A string is refused too, though its message is not checked.
  EXPECT_FALSE(call("set_history_limits", {{"maxEntries", "10"}, {"maxDays", 7}})) << "a string";
  EXPECT_EQ(state.history.entries().size(), 12u) << "nothing applied by a refusal";

  // 7 days drops the 8-day-old entry and its file. 10 entries then drops the oldest recent one,
  // "0", so "10" down to "1" remain.
  ASSERT_TRUE(call("set_history_limits", {{"maxEntries", 10}, {"maxDays", 7}}));
  std::vector<std::string> texts;
  for (const HistoryEntry& entry : state.history.entries()) texts.push_back(entry.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"10", "9", "8", "7", "6", "5", "4", "3", "2", "1"}));
  EXPECT_FALSE(std::filesystem::exists(recording_of(old->id)));
  // The two limits are saved next to each other, in this order.
  EXPECT_NE(saved_file().find("\"history_max_entries\": 10,\n  \"history_max_days\": 7"), std::string::npos);
  const auto shown = call("app_state");
  EXPECT_EQ(shown->at("historyMaxEntries"), 10);
  EXPECT_EQ(shown->at("historyMaxDays"), 7);

  // Read again at the next start, the same limits hold.
  History reopened;
  // Reopening with the saved limits must give exactly the entries kept now.
  reopened.open(folder(), state.account.snapshot().history_limits);
  EXPECT_EQ(reopened.entries(), state.history.entries());
}

TEST(HistoryFile, LimitsPrivacyAndWhatIsLeftOnDisk) {
  testing::TempDir dir;
  testing::ScopedEnv home{"HOME", dir.path().c_str()};
  History history;
  // At most 3 entries, none older than 30 days.
  history.open(dir / "h", {.max_entries = 3, .max_age = std::chrono::days(30)});
  const std::uint64_t now = unix_seconds_now();
  ASSERT_TRUE(history.add({.at = now - 40 * 86400, .text = "too old"}));  // trimmed as soon as it is added
  for (const char* text : {"one", "two", "three", "four"}) ASSERT_TRUE(history.add({.text = text}));
  std::vector<std::string> texts;
  for (const HistoryEntry& entry : history.entries()) texts.push_back(entry.text);
  // The fourth add pushes out "one", the oldest left.
  EXPECT_EQ(texts, (std::vector<std::string>{"four", "three", "two"}));
  struct stat info {};
  ASSERT_EQ(::stat((dir / "h/history.json").c_str(), &info), 0);
  // history.json is private: mode 0600.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Reopened: the same entries; a recording nobody names (a crash mid-add) is removed.
  testing::write_text(dir / "h/recordings/0123456789abcdef.ogg", "OggS");
  History again;
  again.open(dir / "h", {.max_entries = 3});
  EXPECT_EQ(again.entries(), history.entries());
  EXPECT_FALSE(std::filesystem::exists(dir / "h/recordings/0123456789abcdef.ogg"));

  // A file that cannot be read is kept aside, never silently replaced.
  testing::write_text(dir / "h/history.json", "{\"entries\": [");
  History broken;
  broken.open(dir / "h");
  EXPECT_TRUE(broken.entries().empty());
  EXPECT_EQ(testing::read_text(dir / "h/history.json.invalid"), "{\"entries\": [");
}

}  // namespace
}  // namespace sayvo
