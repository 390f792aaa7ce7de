// The cost of one input callback (metering plus the capture step, recording with a live upload) for a 10 ms
// block at 48 kHz stereo, as a fraction of the block's duration, and the allocations it makes (the real-time
// thread must make none); and the CPU the idle monitor uses.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <new>

#include "app/app_state.h"
#include "audio/monitor.h"
#include "core/wav_writer.h"
#include "platform/fake/fake_shell.h"
#include "platform/platform_services.h"
#include "speech/live_opus_upload.h"
#include "support/audio_analysis.h"
#include "support/temp_dir.h"

// Allocations made by this thread: the benchmark loop plays the audio thread.
namespace {
thread_local std::size_t allocations_here = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++allocations_here;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace sayvo::audio {
namespace {

void BM_InputCallback48kStereo(benchmark::State& state) {
  ::setenv("TEMBRO_ASR_URL", "http://127.0.0.1:9/asr", 1);
  Mutex<AudioStats> stats;
  Mutex<CaptureState> capture;
  {
    auto guard = capture.lock();
    guard->recording = true;
    guard->live = speech::LiveOpusUpload::start(48000, std::nullopt);
    guard->samples.reserve(48000 * 60);  // as start_recording does
  }
  std::vector<float> mono = testing::sine(440, 0.01, 48000);
  std::vector<float> block;
  for (float sample : mono) block.insert(block.end(), {sample, sample});
  handle_input_f32(block, 2, 48000, stats, capture);  // the first block sizes the pre-roll and the scratch
  const std::size_t allocations_before = allocations_here;
  auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    handle_input_f32(block, 2, 48000, stats, capture);
    // Keep the recording short of its 60 s cap so every block takes the full path.
    auto guard = capture.lock();
    if (guard->samples.size() > 48000 * 50) guard->samples.clear();
  }
  // elapsed ÷ (0.01 s × iterations): the callback's share of the 10 ms it has to keep up with, in parts per
  // million (the library prints small fractions with an SI prefix that reads like a unit).
  double elapsed_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  state.counters["share_of_block_ppm"] = 1e6 * elapsed_s / (0.01 * static_cast<double>(state.iterations()));
  state.counters["allocations_per_block"] =
      static_cast<double>(allocations_here - allocations_before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_InputCallback48kStereo)->Unit(benchmark::kMicrosecond);

double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The monitor on a file-backed 48 kHz microphone (blocks every 10 ms), level loop running, no recording.
void BM_IdleMonitorCpu(benchmark::State& state) {
  testing::TempDir dir;
  std::vector<float> silence(48000, 0.0f);
  write_wav_mono_f32(dir / "silence.wav", silence, 48000);
  ::setenv("SAYVO_AUDIO_FILE", (dir / "silence.wav").c_str(), 1);
  ::setenv("HOME", dir.path().c_str(), 1);
  for (auto _ : state) {
    platform::FakeShell shell;
    AppState app(platform::make_system_services());
    ensure_audio_monitor(shell, app.microphone, MonitorStart::force, true);
    shell.wait_for_events("audio-ready", 1);
    double cpu_before = process_cpu_seconds();
    auto wall_before = std::chrono::steady_clock::now();
    shell.wait_for_events("never", 1, std::chrono::seconds(10));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    state.counters["cpu_percent"] = 100.0 * (process_cpu_seconds() - cpu_before) / wall;
    app.threads.stop();
  }
  ::unsetenv("SAYVO_AUDIO_FILE");
}
BENCHMARK(BM_IdleMonitorCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace sayvo::audio
