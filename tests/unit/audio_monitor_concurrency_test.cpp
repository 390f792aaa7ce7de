// The monitor thread against a scripted audio host: readiness, level events, stream errors, failures and the
// rebuild hand-over. Also run under ThreadSanitizer.

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "audio/monitor.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_shell.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace sayvo::audio {
namespace {

class Monitor : public ::testing::Test {
 protected:
  Monitor() : state(fakes.services()) { state.account.record().lock()->onboarding_complete = true; }

  void start() {
    ensure_audio_monitor(shell, state.microphone, MonitorStart::if_needed, state.account.onboarding_done());
  }
  void set_script(platform::FakeAudioHost::Script script) { fakes.audio->set_script(std::move(script)); }
  std::string log() const { return testing::read_text(dir / "Library/Logs/Sayvo/sayvo.log"); }

  testing::TempDir dir;
  testing::ScopedEnv home{"HOME", dir.path().c_str()};
  platform::FakeShell shell;
  platform::FakeServices fakes;
  AppState state;
};

TEST_F(Monitor, AnnouncesTheStreamAndSendsLevelsToTheHud) {
  start();
  ASSERT_TRUE(shell.wait_for_events("audio-ready", 1));
  EXPECT_EQ(shell.events().at(0).payload_text,
            R"({"device_name":"Fake Microphone","channels":2,"sample_rate":48000,"sample_format":"F32"})");
  EXPECT_TRUE(state.microphone.stream_live.load());
  EXPECT_FALSE(state.microphone.signal_seen.load());
  EXPECT_NE(testing::read_text(dir / "Library/Logs/Sayvo/sayvo.log")
                .find("] audio monitor ready: device='Fake Microphone' channels=2 sample_rate=48000 format=F32\n"),
            std::string::npos);

  // Idle: the signal is tracked, but the HUD gets no level frames until a recording runs.
  std::vector<float> loud(960, 0.5f);
  ASSERT_TRUE(fakes.audio->deliver_f32(loud));
  ASSERT_TRUE(testing::eventually([&] { return state.microphone.signal_seen.load(); }));
  EXPECT_EQ(shell.count_events("audio-level"), 0u);
  state.microphone.session.lock()->recording = true;
  ASSERT_TRUE(shell.wait_for_events("audio-level", 2));
  auto events = shell.events();
  const auto& level = events.back();
  EXPECT_EQ(level.window, "hud");
  EXPECT_EQ(level.payload["input_seen"], true);
  EXPECT_EQ(level.payload["bars"].size(), kBarCount);
  EXPECT_GT(level.payload["level"].get<double>(), 0.0);
  // Capture got the stereo block as 480 mono samples at the stream's rate.
  EXPECT_EQ(state.microphone.capture->lock()->sample_rate, 48000u);
  EXPECT_EQ(state.microphone.capture->lock()->pre_roll.size(), 480u);

  // A second start is a no-op while one runs.
  start();
  EXPECT_EQ(fakes.audio->streams_built(), 1u);
}

TEST_F(Monitor, WithoutAHudWindowNoLevelEventsButSignalStillTracked) {
  platform::FakeShell no_hud({"main"});
  state.microphone.session.lock()->recording = true;
  ensure_audio_monitor(no_hud, state.microphone, MonitorStart::if_needed, state.account.onboarding_done());
  ASSERT_TRUE(no_hud.wait_for_events("audio-ready", 1));
  std::vector<float> loud(960, 0.5f);
  fakes.audio->deliver_f32(loud);
  state.microphone.rebuild_requested.store(true);  // a tick has passed once the rebuild is announced
  ASSERT_TRUE(no_hud.wait_for_events("audio-ready", 2));
  EXPECT_EQ(no_hud.count_events("audio-level"), 0u);
  state.threads.stop();
}

TEST_F(Monitor, RebuildHandsOverToANewStreamWithinATick) {
  state.microphone.session.lock()->recording = true;  // level frames mark the ticks
  start();
  ASSERT_TRUE(shell.wait_for_events("audio-ready", 1));
  std::vector<float> loud(960, 0.5f);
  fakes.audio->deliver_f32(loud);
  std::size_t levels = shell.count_events("audio-level");
  ASSERT_TRUE(shell.wait_for_events("audio-level", levels + 1));
  ASSERT_TRUE(state.microphone.signal_seen.load());

  state.microphone.rebuild_requested.store(true);
  ASSERT_TRUE(shell.wait_for_events("audio-ready", 2, std::chrono::milliseconds(500)));
  EXPECT_EQ(fakes.audio->streams_built(), 2u);
  EXPECT_TRUE(fakes.audio->wait_for_streams_alive(1, std::chrono::seconds(2)));
  EXPECT_FALSE(state.microphone.signal_seen.load());  // a new stream starts silent
  EXPECT_TRUE(state.microphone.monitor_started.load());
  EXPECT_NE(testing::read_text(dir / "Library/Logs/Sayvo/sayvo.log")
                .find("] audio monitor: rebuilding input stream (permission may have changed)\n"),
            std::string::npos);
}

TEST_F(Monitor, FailedRunsReportAndClearTheFlags) {
  struct Case {
    const char* name;
    platform::FakeAudioHost::Script script;
    const char* error;
  };
  const Case cases[] = {
      {"no device", {.device = std::nullopt}, "no input device found"},
      {"audio system unreachable", {.device_error = "Connection refused"}, "audio error: Connection refused"},
      {"configuration", {.config_error = "Access denied"}, "audio error: Access denied"},
      {"unsupported format",
       {.config = {1, 48000, platform::SampleFormat::other, "I32"}},
       "unsupported sample format: I32"},
      {"build", {.build_error = "Not supported"}, "audio error: Not supported"},
      {"play", {.play_error = "Timeout"}, "audio error: Timeout"},
  };
  std::size_t errors = 0;
  for (const Case& c : cases) {
    set_script(c.script);
    start();
    ASSERT_TRUE(shell.wait_for_events("audio-error", ++errors)) << c.name;
    EXPECT_EQ(shell.events().back().payload, c.error) << c.name;
    EXPECT_FALSE(state.microphone.monitor_started.load()) << c.name;  // the next start may try again
    EXPECT_FALSE(state.microphone.stream_live.load()) << c.name;
  }
}

// The sound server restarted or the microphone was unplugged: the stream is no longer counted as live and a
// new one is opened, so the next dictation is heard instead of holding only the stale pre-roll.
TEST_F(Monitor, AFailedStreamIsReportedAndReplaced) {
  start();
  ASSERT_TRUE(shell.wait_for_events("audio-ready", 1));
  ASSERT_TRUE(fakes.audio->fail_stream("Connection terminated"));
  ASSERT_TRUE(shell.wait_for_events("audio-error", 1));
  ASSERT_TRUE(shell.wait_for_events("audio-ready", 2));
  EXPECT_EQ(shell.event_names(), (std::vector<std::string>{"audio-ready", "audio-error", "audio-ready"}));
  EXPECT_EQ(shell.events().at(1).payload, "Connection terminated");
  EXPECT_TRUE(testing::eventually([&] { return state.microphone.stream_live.load(); }));
  EXPECT_NE(log().find("] audio monitor: the input stream failed; opening it again\n"), std::string::npos);
}

// No sound server for a while: once a run has failed, a dictation attempt starts the monitor again, no more
// often than every two seconds.
TEST_F(Monitor, ADictationAttemptRestartsAFailedMonitor) {
  set_script({.device_error = "Connection refused"});
  start();
  ASSERT_TRUE(shell.wait_for_events("audio-error", 1));
  set_script({});
  restart_failed_audio_monitor(shell, state.microphone);
  EXPECT_FALSE(state.microphone.monitor_started.load());  // within the pause
  state.microphone.retry_after.store(1);                  // the pause is over
  restart_failed_audio_monitor(shell, state.microphone);
  ASSERT_TRUE(shell.wait_for_events("audio-ready", 1));
  EXPECT_NE(log().find("] audio monitor: trying the microphone again\n"), std::string::npos);
}

TEST_F(Monitor, OnboardingGatesAllButTheForcedStart) {
  state.account.record().lock()->onboarding_complete = false;
  start();
  EXPECT_FALSE(state.microphone.monitor_started.load());
  EXPECT_NE(testing::read_text(dir / "Library/Logs/Sayvo/sayvo.log")
                .find("] audio monitor deferred — onboarding incomplete\n"),
            std::string::npos);
  ensure_audio_monitor(shell, state.microphone, MonitorStart::force, true);
  EXPECT_TRUE(shell.wait_for_events("audio-ready", 1));
}

}  // namespace
}  // namespace sayvo::audio
