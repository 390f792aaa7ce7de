// Release to typed text for a 5-second recording, on the live path (the stream ran during the recording) and on
// the whole-upload path (native Opus after release), against a loopback service that answers as soon as the
// audio has arrived; its own handling time is measured and subtracted.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/app_state.h"
#include "app/commands/command_table.h"
#include "audio/capture.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_shell.h"
#include "support/audio_analysis.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "text/finish_recording.h"

namespace sayvo::text {
namespace {

void BM_ReleaseToTypedText(benchmark::State& state) {
  const bool live = state.range(0) == 1;
  testing::TempDir dir;
  ::setenv("HOME", dir.path().c_str(), 1);
  testing::LoopbackServer server;
  std::atomic<std::int64_t> server_ns{0};
  server.set_handler([&](const testing::RecordedRequest&) {
    auto started = std::chrono::steady_clock::now();
    testing::CannedReply reply{200, R"({"text":"five seconds of words"})"};
    server_ns +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    return reply;
  });
  ::setenv("TEMBRO_ASR_URL", server.url("/asr?polish=fast").c_str(), 1);
  std::vector<float> block = testing::sine(440, 0.01, 48000);
  std::vector<float> recording = testing::sine(440, 5.0, 16000);
  double total_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    platform::FakeShell shell;
    platform::FakeServices fakes;
    AppState app(fakes.services());
    if (live) {
      app.microphone.stream_live.store(true);
      audio::capture_step(block, 1, 48000, *app.microphone.capture);
      CommandTable table = make_command_table();
      table.dispatch({shell, app}, "start_recording", Json::object(), [](CommandResult) {});
      for (int i = 0; i < 500; ++i) audio::capture_step(block, 1, 48000, *app.microphone.capture);
      // During a real recording the encoder keeps pace with the voice; let it catch up with the burst.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    } else {
      auto capture = app.microphone.capture->lock();
      capture->sample_rate = 16000;
      capture->samples = recording;
    }
    server_ns = 0;
    state.ResumeTiming();
    auto started = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(finish_recording(
        shell, text::Dictation{app.microphone, app.account, *app.platform.keyboard, *app.platform.accessibility, {}}));
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() -
                server_ns.load() / 1e6;
  }
  state.counters["release_to_text_ms"] = total_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReleaseToTypedText)->Arg(1)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace sayvo::text
