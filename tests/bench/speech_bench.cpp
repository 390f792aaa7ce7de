// Speed and latency of the speech path: the live encoder and the windowed-sinc preparation as multiples of real
// time, the live stream's lag behind the audio pushed, and finish → transcript against a loopback service.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "speech/live_opus_upload.h"
#include "speech/opus_encoder.h"
#include "speech/prepare_16k.h"
#include "support/audio_analysis.h"
#include "support/loopback_server.h"

namespace sayvo::speech {
namespace {

constexpr double kSeconds = 10.0;

// Decimation and encoding of pushed 10 ms blocks, as the live encoder thread does it.
void BM_LiveEncoder(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  std::vector<float> audio = testing::sine(440, kSeconds, rate);
  const std::size_t block = rate / 100;
  for (auto _ : state) {
    auto [sender, receiver] = make_page_channel(); 
    std::thread drain([r = std::move(receiver)]() mutable { while (r.recv()) {} });
    auto encoder = OpusPageEncoder::create(PageLatency::low);
    auto decimator = StreamingDecimator::create(rate);
    for (std::size_t offset = 0; offset < audio.size(); offset += block) {
      std::vector<float> decimated = decimator->process(std::span<const float>(audio).subspan(offset, block));
      encoder->write(decimated);
      encoder->send_ready_pages(sender, OpusPageEncoder::Flush::no);
    }
    encoder->drain();
    encoder->send_ready_pages(sender, OpusPageEncoder::Flush::yes);
    { auto closed = std::move(sender); }
    drain.join();
  }
  state.counters["x_realtime"] = benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LiveEncoder)->Arg(16000)->Arg(48000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Prepare16k(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  std::vector<float> audio = testing::sine(440, kSeconds, rate);
  for (auto _ : state) benchmark::DoNotOptimize(prepare_16k(audio, rate));
  state.counters["x_realtime"] = benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Prepare16k)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond);

// How far the audio inside the pages sent trails the audio pushed, in milliseconds of audio (the encoder is far
// faster than real time, so this is the lag the service sees), for the library's default delays and the live
// stream's settings.
void BM_StreamLag(benchmark::State& state) {
  const auto latency = state.range(0) == 0 ? PageLatency::library_default : PageLatency::low;
  std::vector<float> audio = testing::sine(440, kSeconds, 16000);
  double worst_lag_ms = 0, first_page_ms = -1;
  for (auto _ : state) {
    auto [sender, receiver] = make_page_channel();
    auto encoder = OpusPageEncoder::create(latency);
    std::atomic<std::uint64_t> pages{0};
    worst_lag_ms = 0;
    first_page_ms = -1;
    double pushed_ms = 0;
    std::int64_t last_granule = 0;
    for (std::size_t offset = 0; offset < audio.size(); offset += 160) {
      encoder->write(std::span<const float>(audio).subspan(offset, 160));
      pushed_ms += 10;
      encoder->send_ready_pages(sender, OpusPageEncoder::Flush::no, &pages);
      while (auto page = receiver.try_recv()) {
        auto& bytes = std::get<std::vector<std::uint8_t>>(*page);
        std::int64_t granule = 0;
        for (int i = 13; i >= 6; --i) granule = (granule << 8) | bytes[i];  // at 48 kHz
        if (granule <= 0) continue;  // header pages
        if (first_page_ms < 0) first_page_ms = pushed_ms;
        last_granule = granule;
      }
      if (last_granule > 0) worst_lag_ms = std::max(worst_lag_ms, pushed_ms - static_cast<double>(last_granule) / 48.0);
    }
  }
  state.counters["first_audio_page_after_ms"] = first_page_ms;
  state.counters["worst_lag_ms"] = worst_lag_ms;
}
BENCHMARK(BM_StreamLag)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// Release to transcript: 3 s of 48 kHz audio already pushed, then finish() against a service that answers at once.
void BM_FinishToTranscript(benchmark::State& state) {
  testing::LoopbackServer server;
  server.reply_with({200, R"({"text":"ok"})"});
  ::setenv("TEMBRO_ASR_URL", server.url("/asr").c_str(), 1);
  std::vector<float> audio = testing::sine(440, 3.0, 48000);
  for (auto _ : state) {
    state.PauseTiming();
    auto upload = LiveOpusUpload::start(48000, std::nullopt);
    for (std::size_t offset = 0; offset < audio.size(); offset += 480)
      upload->push(std::span<const float>(audio).subspan(offset, 480));
    state.ResumeTiming();
    benchmark::DoNotOptimize(upload->finish());
  }
}
BENCHMARK(BM_FinishToTranscript)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
}  // namespace sayvo::speech

BENCHMARK_MAIN();
