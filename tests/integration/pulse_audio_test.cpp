// The libpulse backend against a virtual microphone of the test's own: the monitor announces the real device,
// the level follows the signal, and a recording holds it.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <thread>

#include "app/app_state.h"
#include "app/commands/command_table.h"
#include "audio/monitor.h"
#include "core/wav_reader.h"
#include "core/wav_writer.h"
#include "platform/fake/fake_shell.h"
#include "platform/platform_services.h"
#include "support/audio_analysis.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/virtual_microphone.h"

namespace sayvo::audio {
namespace {

TEST(PulseAudioHost, MonitorHearsTheVirtualMicrophoneAndARecordingHoldsIt) {
  std::string why_not;
  auto microphone = testing::VirtualMicrophone::start(48000, 2, why_not);
  if (!microphone) GTEST_SKIP() << why_not;

  testing::TempDir dir;
  testing::ScopedEnv home("HOME", dir.path().c_str());
  testing::ScopedEnv asr("TEMBRO_ASR_URL", "http://127.0.0.1:9/asr");
  testing::ScopedEnv no_file("SAYVO_AUDIO_FILE", nullptr);
  platform::FakeShell shell;
  auto services = platform::make_system_services();
  AppState state(services);
  state.account.record().lock()->onboarding_complete = true;
  CommandTable table = make_command_table();

  state.microphone.session.lock()->recording = true;  // level frames go to the HUD only while recording
  ensure_audio_monitor(shell, state.microphone, MonitorStart::if_needed, state.account.onboarding_done());
  ASSERT_TRUE(shell.wait_for_events("audio-ready", 1)) << testing::read_text(dir / "Library/Logs/Sayvo/sayvo.log");
  EXPECT_EQ(shell.events().at(0).payload_text,
            R"({"device_name":"FakeMic","channels":2,"sample_rate":48000,"sample_format":"I16"})");

  // Silence first: the level stays down; the first block makes the capture ready.
  ASSERT_TRUE(shell.wait_for_events("audio-level", 5));
  EXPECT_LT(shell.events().back().payload["level"].get<double>(), 0.05);
  while (state.microphone.capture->lock()->sample_rate == 0)
    shell.wait_for_events("audio-level", shell.count_events("audio-level") + 1);

  std::promise<CommandResult> started;
  table.dispatch({shell, state}, "start_recording", Json::object(), [&](CommandResult r) { started.set_value(r); });
  ASSERT_EQ(started.get_future().get(), Json(nullptr));

  std::vector<float> tone = testing::sine(440, 1.0, 48000, 0.5f);
  ASSERT_TRUE(write_wav_mono_f32(dir / "tone.wav", tone, 48000));
  std::size_t levels_before = shell.count_events("audio-level");
  ASSERT_TRUE(microphone->play(dir / "tone.wav"));
  shell.wait_for_events("audio-level", levels_before + 3);

  double loudest = 0;
  auto events = shell.events();
  for (std::size_t i = levels_before; i < events.size(); ++i)
    if (events[i].event == "audio-level") loudest = std::max(loudest, events[i].payload["level"].get<double>());
  EXPECT_GT(loudest, 0.5);
  EXPECT_TRUE(state.microphone.signal_seen.load());

  std::vector<float> recorded;
  {
    auto capture = state.microphone.capture->lock();
    capture->recording = false;
    recorded = std::move(capture->samples);
  }
  ASSERT_GT(recorded.size(), 48000u);
  EXPECT_NEAR(testing::dominant_frequency(recorded, 48000), 440, 5);
  state.threads.stop();
}

// The app on the real PulseAudio backend with its monitor running on a test server's microphone.
struct LiveMonitor {
  LiveMonitor() { ensure_audio_monitor(shell, state.microphone, MonitorStart::force, true); }
  ~LiveMonitor() { state.threads.stop(); }
  std::string log() const { return testing::read_text(dir / "Library/Logs/Sayvo/sayvo.log"); }

  // Records while `microphone` plays a 440 Hz tone made at `rate`; the recording's dominant frequency.
  double recorded_tone(testing::VirtualMicrophone& microphone, std::uint32_t rate) {
    if (!testing::eventually([&] { return state.microphone.capture_ready(); })) return 0;
    state.microphone.capture->lock()->recording = true;
    if (!write_wav_mono_f32(dir / "tone.wav", testing::sine(440, 0.5, rate, 0.5f), rate)) return 0;
    if (!microphone.play(dir / "tone.wav")) return 0;
    std::vector<float> recorded = std::move(state.microphone.capture->lock()->samples);
    if (recorded.size() < 48000u / 4) return 0;
    return testing::dominant_frequency(recorded, 48000);
  }

  testing::TempDir dir;
  testing::ScopedEnv home{"HOME", dir.path().c_str()};
  testing::ScopedEnv no_file{"SAYVO_AUDIO_FILE", nullptr};
  platform::FakeShell shell;
  AppState state{platform::make_system_services()};
};

// The sound server restarts mid-session: the dead stream is replaced once the server is back (by the monitor,
// or by a dictation attempt when the server was not back yet), and the next recording holds new audio.
TEST(PulseAudioHost, ASoundServerRestartIsSurvived) {
  std::string why_not;
  auto microphone = testing::VirtualMicrophone::start(48000, 1, why_not);
  if (!microphone) GTEST_SKIP() << why_not;
  LiveMonitor app;
  ASSERT_TRUE(app.shell.wait_for_events("audio-ready", 1));

  ASSERT_TRUE(microphone->restart());
  ASSERT_TRUE(testing::eventually([&] {
    restart_failed_audio_monitor(app.shell, app.state.microphone);  // what each Alt press while not ready does
    return app.shell.count_events("audio-ready") >= 2;
  })) << app.log();
  EXPECT_NEAR(app.recorded_tone(*microphone, 48000), 440, 5);
}

// The device named by the latest "audio-ready".
std::string ready_device(const platform::FakeShell& shell) {
  std::string device;
  for (const auto& emitted : shell.events())
    if (emitted.event == "audio-ready") device = emitted.payload["device_name"].get<std::string>();
  return device;
}

// The user picks another microphone as the default and back: each time the monitor opens it and says which.
TEST(PulseAudioHost, TheDefaultMicrophoneIsFollowed) {
  std::string why_not;
  auto microphone = testing::VirtualMicrophone::start(48000, 1, why_not);
  if (!microphone) GTEST_SKIP() << why_not;
  LiveMonitor app;
  ASSERT_TRUE(app.shell.wait_for_events("audio-ready", 1));
  ASSERT_TRUE(microphone->set_default_source("silence"));
  ASSERT_TRUE(app.shell.wait_for_events("audio-ready", 2)) << app.log();
  EXPECT_NE(app.log().find("audio monitor: the default microphone changed; opening it"), std::string::npos);
  EXPECT_NE(ready_device(app.shell), "FakeMic");
  ASSERT_TRUE(microphone->set_default_source("fakemic"));
  ASSERT_TRUE(app.shell.wait_for_events("audio-ready", 3)) << app.log();
  EXPECT_EQ(ready_device(app.shell), "FakeMic");
  EXPECT_NEAR(app.recorded_tone(*microphone, 48000), 440, 5);
}

// Sources as sound servers deliver them: libpulse converts to float32, 44.1 kHz becomes 48 kHz so the live
// stream runs, and "audio-ready" names the device's own format.
TEST(PulseAudioHost, AnySourceFormatAndRateIsHeard) {
  struct Case {
    const char* format;
    std::uint32_t rate;
    const char* named;
  };
  const Case cases[] = {{"float32le", 48000, "F32"}, {"s32le", 44100, "I32"}, {"s24le", 48000, "I24"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " at " + std::to_string(c.rate));
    std::string why_not;
    auto microphone = testing::VirtualMicrophone::start(c.rate, 1, why_not, c.format);
    if (!microphone) GTEST_SKIP() << why_not;
    LiveMonitor app;
    ASSERT_TRUE(app.shell.wait_for_events("audio-ready", 1)) << app.log();
    EXPECT_EQ(app.shell.events().at(0).payload_text, std::string(R"({"device_name":"FakeMic","channels":1,)") +
                                                         R"("sample_rate":48000,"sample_format":")" + c.named +
                                                         R"("})");
    EXPECT_NEAR(app.recorded_tone(*microphone, c.rate), 440, 5);
  }
}

}  // namespace
}  // namespace sayvo::audio

namespace sayvo::audio {
namespace {

// A sound server that takes the connection and then says nothing (hung, or stopped in a debugger) must not hold
// the permission screens or the monitor: the question fails with its own text.
TEST(PulseAudioHost, AServerThatNeverAnswersIsGivenUpOn) {
  testing::TempDir dir;
  const std::string socket_path = (dir / "silent.sock").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 4), 0);  // connections wait in the backlog, never read
  testing::ScopedEnv server("PULSE_SERVER", ("unix:" + socket_path).c_str());
  testing::ScopedEnv no_file("SAYVO_AUDIO_FILE", nullptr);

  // Asked on a thread of its own, so that a hang fails the test instead of holding it.
  auto answer = std::make_shared<std::promise<std::expected<platform::InputConfig, std::string>>>();
  auto host = platform::make_system_audio_host();
  std::thread([host, answer] { answer->set_value(host->default_input_config()); }).detach();
  auto future = answer->get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto config = future.get();
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error(), "the sound server did not answer within 2 s");
  ::close(listener);
}

TEST(FileAudioHost, AWavFileIsAMicrophoneAtRealTimePace) {
  testing::TempDir dir;
  testing::ScopedEnv home("HOME", dir.path().c_str());
  std::vector<float> tone = testing::sine(440, 0.3, 16000, 0.5f);
  ASSERT_TRUE(write_wav_mono_f32(dir / "speech.wav", tone, 16000));
  testing::ScopedEnv file("SAYVO_AUDIO_FILE", (dir / "speech.wav").c_str());

  platform::FakeShell shell;
  AppState state(platform::make_system_services());
  state.microphone.session.lock()->recording = true;  // level frames mark the ticks
  ensure_audio_monitor(shell, state.microphone, MonitorStart::force, true);
  ASSERT_TRUE(shell.wait_for_events("audio-ready", 1));
  EXPECT_EQ(shell.events().at(0).payload_text, R"({"device_name":"WAV file )" + (dir / "speech.wav").string() +
                                                   R"(","channels":1,"sample_rate":16000,"sample_format":"F32"})");
  ASSERT_TRUE(shell.wait_for_events("audio-level", 20));  // ~0.66 s: the tone, then silence
  EXPECT_TRUE(state.microphone.signal_seen.load());
  EXPECT_EQ(state.microphone.capture->lock()->pre_roll.size(), 7200u);
  state.threads.stop();
}

}  // namespace
}  // namespace sayvo::audio
