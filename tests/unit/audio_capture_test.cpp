// The capture step and the recording commands: down-mix, pre-roll, the 60-second cap, the live upload's share,
// readiness, restart and cancel, and the microphone commands.

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>

#include "app/app_state.h"
#include "app/commands/command_table.h"
#include "audio/capture.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_shell.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"

namespace sayvo::audio {
namespace {

// Tests run against the fixture's AppState, and each one feeds audio straight into capture_step
// instead of using a real stream.
class Capture : public testing::AppFixture {
 protected:
  // The stream plays and has delivered `seconds` of mono audio at `rate`.
  void stream(std::uint32_t rate, double seconds, float value = 0.25f) {
    state.microphone.stream_live.store(true);
    // Each block is a hundredth of a second at the given rate, 160 samples at 16 kHz, and seconds
    // * 100 blocks are delivered.
    std::vector<float> block(rate / 100, value);
    for (int i = 0; i < static_cast<int>(seconds * 100); ++i) capture_step(block, 1, rate, *state.microphone.capture);
  }
  // Live uploads go nowhere quickly; the tests look at what was pushed, not at transcripts.
  testing::ScopedEnv asr{"TEMBRO_ASR_URL", "http://127.0.0.1:9/asr"};
};

TEST_F(Capture, DownMixAveragesGroupsAndDropsNonFiniteMeans) {
  const float inf = std::numeric_limits<float>::infinity();
  // Groups of two: (0.2, 0.4) averages 0.3, (inf, 0.0) is infinite and dropped, (3.0, 3.0)
  // averages 3.0 and (-0.5) stands alone, leaving three samples.
  std::vector<float> stereo = {0.2f, 0.4f, inf, 0.0f, 3.0f, 3.0f, -0.5f};  // odd length: a last group of one
  capture_step(stereo, 2, 16000, *state.microphone.capture);
  auto capture = state.microphone.capture->lock();
  ASSERT_EQ(capture->pre_roll.size(), 3u);
  EXPECT_FLOAT_EQ(capture->pre_roll[0], 0.3f);
  EXPECT_EQ(capture->pre_roll[1], 1.0f);  // clamped
  EXPECT_EQ(capture->pre_roll[2], -0.5f);
  EXPECT_EQ(capture->sample_rate, 16000u);
}

TEST_F(Capture, PreRollLengthsAndTheirLogValue) {
  struct Case {
    std::uint32_t rate;
    std::size_t samples;
    const char* log_line;  // "" when no live stream logs
    const char* live_line;
  };
  // Each sample count is 450 ms at the rate, for example 16000 × 0.45 = 7200.
  const Case cases[] = {
      {16000, 7200, "] start_recording pre_roll_ms=450\n", "] live chunked Opus ASR started sr=16000\n"},
      {44100, 19845, "] start_recording pre_roll_ms=450\n",
       "] live chunked Opus ASR disabled (input sample rate 44100 cannot stream to 16 kHz)\n"},
      {48000, 21600, "] start_recording pre_roll_ms=450\n", "] live chunked Opus ASR started sr=48000\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pre_roll_samples(c.rate), c.samples);
    Capture::stream(c.rate, 1.0);
    ASSERT_EQ(call("start_recording"), Json(nullptr)) << c.rate;
    {
      auto capture = state.microphone.capture->lock();
      EXPECT_EQ(capture->samples.size(), c.samples) << c.rate;
      EXPECT_EQ(capture->live != nullptr, c.rate != 44100) << c.rate;
    }
    EXPECT_NE(log().find(c.log_line), std::string::npos) << c.rate;
    EXPECT_NE(log().find(c.live_line), std::string::npos) << c.rate;
    ASSERT_EQ(call("cancel_recording"), Json(nullptr));
    // Cleared so the next rate's pre-roll does not mix with audio kept from this one.
    state.microphone.capture->lock()->pre_roll.clear();
  }
  // 22050 × 0.45 = 9922.5, which the expected value rounds up to 9923.
  EXPECT_EQ(pre_roll_samples(22050), 9923u);
}

TEST_F(Capture, SixtySecondsAt48kHzAndTheLiveUploadGetsTheSame) {
  // Half a second is streamed first so that 21600 samples (450 ms) of pre-roll already exist when
  // recording starts.
  stream(48000, 0.5);
  ASSERT_EQ(call("start_recording"), Json(nullptr));
  stream(48000, 70.0);
  auto capture = state.microphone.capture->lock();
  // 60 seconds at 48 kHz is 2,880,000 samples: the pre-roll plus 70 seconds of streaming is cut at
  // the cap.
  EXPECT_EQ(capture->samples.size(), 2'880'000u);
  ASSERT_NE(capture->live, nullptr);
  EXPECT_EQ(capture->live->counters().pcm_samples.load(), 2'880'000u);
}

TEST_F(Capture, NotReadyBeforeTheFirstBlock) {
  state.microphone.stream_live.store(true);  // playing, but nothing arrived yet
  EXPECT_EQ(call("start_recording").error(), "audio_not_ready");
  EXPECT_EQ(shell.event_names(), std::vector<std::string>{"audio-not-ready"});
  EXPECT_EQ(shell.events().at(0).payload, nullptr);
  EXPECT_NE(log().find("] start_recording blocked — audio monitor not ready\n"), std::string::npos);
  EXPECT_FALSE(state.microphone.session.lock()->recording);
}

TEST_F(Capture, SecondStartRestartsAndCancelDiscards) {
  stream(16000, 1.0);
  ASSERT_EQ(call("start_recording"), Json(nullptr));
  stream(16000, 0.5, 0.75f);
  const speech::LiveOpusUpload* first_upload = state.microphone.capture->lock()->live.get();
  ASSERT_EQ(call("start_recording"), Json(nullptr));
  {
    auto capture = state.microphone.capture->lock();
    // The second start works from the pre-roll, which now holds the last 450 ms, all at 0.75.
    EXPECT_EQ(capture->samples.size(), 7200u);  // the earlier audio is gone, the pre-roll leads again
    EXPECT_NE(capture->live.get(), first_upload);
    EXPECT_EQ(capture->live->counters().pcm_samples.load(), 7200u);
    EXPECT_TRUE(capture->recording);
  }
  EXPECT_TRUE(state.microphone.session.lock()->started_at.has_value());

  ASSERT_EQ(call("cancel_recording"), Json(nullptr));
  auto capture = state.microphone.capture->lock();
  EXPECT_FALSE(capture->recording);
  EXPECT_TRUE(capture->samples.empty());
  EXPECT_EQ(capture->live, nullptr);
  // Cancelling drops the recording but keeps the pre-roll, so a new start is ready at once.
  EXPECT_EQ(capture->pre_roll.size(), 7200u);
  EXPECT_FALSE(state.microphone.session.lock()->recording);
}

TEST_F(Capture, PoisonedLocksFailTheCommands) {
  stream(16000, 0.1);
  // The guard is destroyed while the exception unwinds, which these commands are expected to
  // report as a poisoned session lock.
  try {
    auto session = state.microphone.session.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(call("start_recording").error(), "session lock poisoned");
  EXPECT_EQ(call("cancel_recording").error(), "session lock poisoned");
}

TEST_F(Capture, MicrophoneCommands) {
  EXPECT_EQ(call("microphone_status"), Json(true));  // the fake host has a readable default device
  fakes.audio->set_script({.device = std::nullopt});
  // With the device answer still cached, the new script is not seen until forget_device_answer
  // clears it.
  EXPECT_EQ(call("microphone_status"), Json(true)) << "the answer is kept a few seconds";
  state.microphone.forget_device_answer();
  EXPECT_EQ(call("microphone_status"), Json(false));
  state.microphone.signal_seen.store(true);
  EXPECT_EQ(call("microphone_status"), Json(true));  // sound seen wins without asking the system

  state.microphone.signal_seen.store(false);
  state.microphone.stream_live.store(true);
  state.microphone.monitor_started.store(true);
  // The stream is live and the monitor has started, but no signal has been seen, so access is
  // reported false.
  EXPECT_EQ(call("prepare_microphone_access"), Json(false));
  EXPECT_TRUE(state.microphone.rebuild_requested.load());  // open but silent: rebuilt on the next tick

  EXPECT_EQ(call("open_microphone_settings"), Json(nullptr));
  EXPECT_EQ(fakes.opener->opened(), std::vector<std::string>{"settings:microphone"});
}

}  // namespace
}  // namespace sayvo::audio
