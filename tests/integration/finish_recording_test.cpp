// The finish-recording pipeline with fake input/output and a loopback recognition and polish service: the
// too-short gate, recognition outcomes, the polish decision table, insertion and usage accounting.

#include <gtest/gtest.h>

#include "audio/capture.h"
#include "support/audio_analysis.h"
#include "support/command_fixture.h"
#include "text/finish_recording.h"
#include "text/typing_policy.h"

namespace sayvo::text {
namespace {

using testing::CannedReply;
using testing::RecordedRequest;
using namespace std::chrono_literals;

// record() sets up both the key-held session and the captured samples as the finish command
// expects to find them. serve() scripts the loopback server.
class FinishRecording : public testing::CommandFixture {
 protected:
  // A recording of `audio_seconds` at 16 kHz, held for `held_ms`, without a live upload.
  void record(double audio_seconds, std::uint32_t rate = 16000, int held_ms = 1000) {
    {
      // The session lock is released at the end of this block before the capture lock is taken, so
      // the two are never held together.
      auto session = state.microphone.session.lock();
      session->recording = true;
      // Back-dating started_at by held_ms makes finish see the key as held that long.
      session->started_at = MonotonicClock::now() - std::chrono::milliseconds(held_ms);
    }
    auto capture = state.microphone.capture->lock();
    capture->recording = true;
    capture->sample_rate = rate;
    // With rate 0 the capture claims no sample rate. A 16 kHz sine is still generated so the
    // buffer is never empty, which means only the rate decides that case.
    capture->samples = testing::sine(440, audio_seconds, rate == 0 ? 16000 : rate);
  }
  // The recognition service answers `transcript`; the polish service upper-cases what it gets.
  void serve(const std::string& transcript) {
    // Requests are routed by target. Anything under /polish gets its "text" upper-cased back;
    // every other request gets `transcript`, captured by value so it outlives serve().
    server.set_handler([transcript](const RecordedRequest& request) {
      if (request.target.starts_with("/polish")) {
        std::string text = Json::parse(request.body)["text"];
        // The cast to unsigned char keeps std::toupper defined for bytes above 127.
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return CannedReply{200, Json{{"text", text}}.dump()};
      }
      return CannedReply{200, Json{{"text", transcript}}.dump()};
    });
  }
  // Counts every polish request seen so far. Callers take differences because the request log is
  // never cleared between cases.
  std::size_t polish_requests() const {
    std::size_t count = 0;
    for (const auto& request : server.requests()) count += request.target.starts_with("/polish") ? 1 : 0;
    return count;
  }
  // On failure the error is recorded as a test failure and a null OrderedJson is returned, so
  // later checks fail instead of crashing. OrderedJson keeps key order, which the order test
  // relies on.
  OrderedJson finish() {
    auto result = call("finish_recording");
    EXPECT_TRUE(result) << (result ? "" : result.error());
    return result ? *result : OrderedJson();
  }
};

TEST_F(FinishRecording, TooShortAudio) {
  struct Case {
    double seconds;
    std::uint32_t rate;
    int held_ms;
    bool error;
  };
  // A hold of 400 ms or less counts as a tap; 401 ms does not.
  EXPECT_TRUE(is_tap(400));
  EXPECT_FALSE(is_tap(401));
  // 0.1 s held 300 ms is a tap: empty text, no error, no event. 0.1 s held 600 ms is 1600 samples,
  // under 16000 ÷ 5 = 3200, so it gives audio_too_short and one audio-not-ready event. A rate of 0
  // held 900 ms is also too short.
  for (Case c : {Case{0.1, 16000, 300, false}, Case{0.1, 16000, 600, true}, Case{1.0, 0, 900, true}}) {
    std::size_t events = shell.count_events("audio-not-ready");
    record(c.seconds, c.rate, c.held_ms);
    OrderedJson summary = finish();
    EXPECT_EQ(summary["text"], "");
    EXPECT_EQ(summary.contains("asr_error"), c.error) << c.held_ms;
    if (c.error) {
      EXPECT_EQ(summary["asr_error"], "audio_too_short");
    }
    EXPECT_EQ(shell.count_events("audio-not-ready"), events + (c.error ? 1 : 0));
    EXPECT_FALSE(summary.contains("asr_ms"));
  }
  // None of the three cases reaches the recognition service.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_NE(
      log().find(
          "] finish_recording latency summary after_release_ms=0 asr_ms=- polish_ms=- insert_ms=- text_chars=0\n"),
      std::string::npos);
  // Exactly rate ÷ 5 samples is enough.
  serve("ok");
  // 0.2 s at 16 kHz is 3200 samples, exactly the threshold, so recognition runs.
  record(0.2);
  EXPECT_EQ(finish()["text"], "ok");
}

TEST_F(FinishRecording, TypesCountsAndSummarisesInOrder) {
  state.account.set_polish_enabled(false);
  serve("  hello world  ");
  record(1.0);
  OrderedJson summary = finish();
  std::vector<std::string> keys;
  for (const auto& [key, value] : summary.items()) keys.push_back(key);
  // polish_ms is absent because polish is switched off.
  EXPECT_EQ(keys, (std::vector<std::string>{"duration_ms", "audio_ms", "asr_ms", "insert_ms", "text", "outcome"}));
  EXPECT_EQ(summary["outcome"], "unconfirmed");  // the fake field cannot be read back
  EXPECT_EQ(summary["audio_ms"], 1000);
  // Surrounding spaces are trimmed from the result. The typed text then gets one leading space
  // because the caret's neighbour is unknown, so 1 + 11 = 12 characters are logged as inserted.
  EXPECT_EQ(summary["text"], "hello world");
  EXPECT_EQ(fakes.keyboard->typed(), std::vector<std::string>{" hello world"});  // unknown caret: a space first
  // A typed dictation raises usage_total once, announces it with usage-updated and saves it.
  EXPECT_EQ(stored().usage_total, 1u);
  EXPECT_EQ(shell.event_names(), std::vector<std::string>{"usage-updated"});
  EXPECT_EQ(shell.events().back().payload["usageTotal"], 1);
  EXPECT_NE(saved_file().find("\"usage_total\": 1"), std::string::npos);
  EXPECT_EQ(server.requests().at(0).header("content-type"), "audio/ogg; codecs=opus");
  for (const char* line :
       {"] finish_recording duration_ms=", "] finish_recording ASR stage_ms=", "] insert gate: strict=true",
        "] inserted 12 chars via keystrokes (no clipboard)\n", "] finish_recording insert stage_ms="})
    EXPECT_NE(log().find(line), std::string::npos) << line;
  EXPECT_EQ(log().find("hello"), std::string::npos);  // never the dictated text
}

TEST_F(FinishRecording, TypesNoLineBreakOrControlAndNoMoreThanTheRecordingCouldHold) {
  state.account.set_polish_enabled(false);
  serve("rm -rf ~\n\u001b:q!\r\nok");
  record(1.0);
  OrderedJson summary = finish();
  EXPECT_EQ(fakes.keyboard->typed(), std::vector<std::string>{" rm -rf ~ :q! ok"});

  serve(std::string(5000, 'a'));
  record(1.0);
  finish();
  // 5000 characters are cut to what 1000 ms of audio could hold, plus the leading space.
  EXPECT_EQ(fakes.keyboard->typed().back(), " " + std::string(typing_limit(1000), 'a'));
}

TEST_F(FinishRecording, RecognitionFailures) {
  record(1.0);
  // An empty transcript still ran recognition, so asr_ms is present, and the event payload names
  // the error.
  server.reply_with({200, R"({"text":""})"});
  OrderedJson empty = finish();
  EXPECT_EQ(empty["asr_error"], "empty_transcript");
  EXPECT_TRUE(empty.contains("asr_ms"));
  EXPECT_EQ(shell.events().back().payload, "empty_transcript");

  record(1.0);
  server.reply_with({422, R"({"detail":"bad audio"})"});
  OrderedJson failed = finish();
  // The message carries the HTTP status and the service's detail. The pipeline stops there: no
  // polish, no insert, nothing typed, no usage counted.
  EXPECT_EQ(failed["asr_error"], "remote ASR HTTP 422: bad audio");
  EXPECT_FALSE(failed.contains("polish_ms"));
  EXPECT_FALSE(failed.contains("insert_ms"));
  EXPECT_EQ(shell.events().back().event, "asr-error");
  EXPECT_EQ(shell.events().back().payload, "remote ASR HTTP 422: bad audio");
  EXPECT_TRUE(fakes.keyboard->typed().empty());
  EXPECT_EQ(stored().usage_total, 0u);
}

TEST_F(FinishRecording, PolishDecisionTable) {
  // The plain recognition URL, without polish=fast, used by every case that sets no URL of its
  // own.
  testing::ScopedEnv plain_asr("TEMBRO_ASR_URL", server.url("/asr/transcribe").c_str());
  const std::string short_text = "the the cat";  // 11 characters
  const std::string eighty(80, 'a');
  const std::string long_text = std::string(81, 'b');
  struct Case {
    const char* name;
    bool polish;
    const char* asr_url;  // nullptr: the plain one above
    std::string transcript;
    std::string typed_text;
    std::size_t polish_calls;
    bool polish_ms;
  };
  // Switch off: no polish. polish=fast: the service polished inline, so there is no request and
  // polish_ms is 0. 81 characters, over the threshold of 80: server polish only. Exactly 80 also
  // gets the local cleanup's period. 11 characters: the server upper-cases, then cleanup drops the
  // repeated word and adds ".".
  const Case cases[] = {
      {"switch off", false, nullptr, short_text, "the the cat", 0, false},
      {"inline polish", true, "/asr/transcribe?polish=fast", short_text, "the the cat", 0, true},
      {"81 characters: server only", true, nullptr, long_text, std::string(81, 'B'), 1, true},
      {"80 characters: server, then local cleanup", true, nullptr, eighty, std::string(80, 'A') + ".", 1, true},
      {"short: cleanup after the server", true, nullptr, short_text, "THE CAT.", 1, true},
  };
  for (const Case& c : cases) {
    // The optional override lives only for one iteration, so the next case is back on the plain
    // URL.
    std::optional<testing::ScopedEnv> asr_url;
    if (c.asr_url) asr_url.emplace("TEMBRO_ASR_URL", server.url(c.asr_url).c_str());
    state.account.set_polish_enabled(c.polish);
    serve(c.transcript);
    std::size_t before = polish_requests();
    record(0.5);
    OrderedJson summary = finish();
    EXPECT_EQ(summary["text"], c.typed_text) << c.name;
    EXPECT_EQ(polish_requests() - before, c.polish_calls) << c.name;
    EXPECT_EQ(summary.contains("polish_ms"), c.polish_ms) << c.name;
    if (c.asr_url) {
      EXPECT_EQ(summary["polish_ms"], 0) << c.name;
    }
  }
  EXPECT_NE(log().find("] finish_recording polish fast_short chars=11 threshold=80 stage_ms="), std::string::npos);
  EXPECT_NE(log().find(" local_cleanup_changed=true\n"), std::string::npos);
  EXPECT_NE(log().find("] finish_recording polish inline_asr chars=11\n"), std::string::npos);
}

TEST_F(FinishRecording, ShortPathFallsBackToTheLocalCleanupWhenPolishFails) {
  testing::ScopedEnv plain_asr("TEMBRO_ASR_URL", server.url("/asr/transcribe").c_str());
  state.account.set_polish_enabled(true);
  // With polish answering 503, the local cleanup alone turns "the the cat" into "The cat.": it
  // drops the repeated word, capitalises and adds a period.
  server.set_handler([](const RecordedRequest& request) {
    if (request.target.starts_with("/polish")) return CannedReply{503, "{}"};
    return CannedReply{200, R"({"text":"the the cat"})"};
  });
  record(0.5);
  EXPECT_EQ(finish()["text"], "The cat.");

  // Only spaces: the short path leaves nothing to type.
  server.set_handler([](const RecordedRequest&) { return CannedReply{200, R"({"text":"   "})"}; });
  record(0.5);
  OrderedJson spaces = finish();
  EXPECT_EQ(spaces["text"], "");
  // With nothing left to type, no insert stage runs.
  EXPECT_FALSE(spaces.contains("insert_ms"));
}

TEST_F(FinishRecording, TypingFailureIsReportedNotCounted) {
  state.account.set_polish_enabled(false);
  // Typing fails and every accessibility probe is negative. Keystrokes are still attempted, the
  // failure is reported with insert-blocked, and usage is not counted.
  fakes.keyboard->set_failure("failed to create keyboard event");
  fakes.accessibility->set_script({.trusted = false, .post_events = false, .focus = false});
  serve("words");
  record(1.0);
  OrderedJson summary = finish();
  EXPECT_EQ(summary["insert_error"], "failed to create keyboard event");
  EXPECT_TRUE(summary.contains("insert_ms"));
  EXPECT_EQ(shell.events().back().event, "insert-blocked");
  EXPECT_EQ(stored().usage_total, 0u);
  EXPECT_NE(log().find("] insert: AX probes negative — attempting keystrokes anyway"), std::string::npos);
  EXPECT_NE(log().find("] insert failed: failed to create keyboard event\n"), std::string::npos);
}

// The focus moved while the text was on its way: nothing is typed anywhere; the same focus, or one that cannot be
// known, types as usual.
TEST_F(FinishRecording, NothingIsTypedWhenTheFocusMovedSinceTheRelease) {
  state.account.set_polish_enabled(false);
  struct Case {
    std::vector<std::uint64_t> focus;
    bool typed;
  };
  // Two different focus readings (7, then 9) block typing with focus_changed. Equal readings type
  // as usual, and so does an empty list, where the focus cannot be known.
  for (const Case& c : {Case{{7, 9}, false}, Case{{7, 7}, true}, Case{{}, true}}) {
    fakes.keyboard->set_focus_targets(c.focus);
    std::size_t typed_before = fakes.keyboard->typed().size();
    serve("words");
    record(1.0);
    OrderedJson summary = finish();
    EXPECT_EQ(fakes.keyboard->typed().size(), typed_before + (c.typed ? 1 : 0)) << c.focus.size();
    if (!c.typed) {
      EXPECT_EQ(summary["insert_error"], "focus_changed");
      EXPECT_EQ(shell.events().back().event, "insert-blocked");
      EXPECT_NE(log().find("] insert skipped: the keyboard focus moved after the key was released\n"),
                std::string::npos);
    }
  }
}

TEST_F(FinishRecording, LiveResultIsUsedWithoutUploadingAgain) {
  state.account.set_polish_enabled(false);
  serve("live text");
  // One 10 ms block is captured before recording starts. Then 50 blocks at 48 kHz stream 0.5 s
  // while recording.
  state.microphone.stream_live.store(true);
  std::vector<float> block = testing::sine(440, 0.01, 48000);
  audio::capture_step(block, 1, 48000, *state.microphone.capture);
  // start_recording answers null on success.
  ASSERT_EQ(call("start_recording"), OrderedJson(nullptr));
  for (int i = 0; i < 50; ++i) audio::capture_step(block, 1, 48000, *state.microphone.capture);
  EXPECT_EQ(finish()["text"], "live text");
  // The chunked live upload is the only request. Its result is used, and the audio is not uploaded
  // again at finish.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("transfer-encoding"), "chunked");
  EXPECT_NE(log().find("] live chunked Opus ASR completed\n"), std::string::npos);

  // A second finish right after: nothing left to take.
  OrderedJson again = finish();
  // The second finish finds nothing recorded: zero duration, empty text and no error.
  EXPECT_EQ(again["duration_ms"], 0);
  EXPECT_EQ(again["text"], "");
  EXPECT_FALSE(again.contains("asr_error"));
}

}  // namespace
}  // namespace sayvo::text
