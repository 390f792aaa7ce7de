// Speed and latency of the speech path: the live encoder and the windowed-sinc preparation as multiples of real
// time, the live stream's lag behind the audio pushed, and finish → transcript against a loopback service.

#include <benchmark/benchmark.h>
#include <opusenc.h>

#include <chrono>
#include <cstdlib>

#include "speech/live_opus_upload.h"
#include "speech/opus_encoder.h"
#include "speech/prepare_16k.h"
#include "support/audio_analysis.h"
#include "support/loopback_server.h"

namespace sayvo::speech {
namespace {

constexpr double kSeconds = 10.0;

// The limit the live pipeline is measured against: libopusenc alone, same settings, the same 16 kHz audio written
// in 10 ms blocks with pages fetched after each, no channel and no thread. Seconds for one pass.
double raw_libopusenc_seconds(const std::vector<float>& audio_16k) {
  auto started = std::chrono::steady_clock::now();
  int error = 0;
  OggOpusComments* comments = ope_comments_create();
  OggOpusEnc* encoder = ope_encoder_create_pull(comments, 16000, 1, 0, &error);
  ope_encoder_ctl(encoder, OPUS_SET_VBR(1));
  ope_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(5));
  ope_encoder_ctl(encoder, OPUS_SET_BANDWIDTH(OPUS_BANDWIDTH_WIDEBAND));
  ope_encoder_ctl(encoder, OPUS_SET_APPLICATION(OPUS_APPLICATION_VOIP));
  ope_encoder_ctl(encoder, OPUS_SET_BITRATE(16000));
  ope_encoder_ctl(encoder, OPE_SET_DECISION_DELAY(0));
  ope_encoder_ctl(encoder, OPE_SET_MUXING_DELAY(4800));
  unsigned char* page = nullptr;
  opus_int32 length = 0;
  std::size_t bytes = 0;
  for (std::size_t offset = 0; offset < audio_16k.size(); offset += 160) {
    ope_encoder_write_float(encoder, audio_16k.data() + offset,
                            static_cast<int>(std::min<std::size_t>(160, audio_16k.size() - offset)));
    while (ope_encoder_get_page(encoder, &page, &length, 0)) bytes += static_cast<std::size_t>(length);
  }
  ope_encoder_drain(encoder);
  while (ope_encoder_get_page(encoder, &page, &length, 1)) bytes += static_cast<std::size_t>(length);
  ope_encoder_destroy(encoder);
  ope_comments_destroy(comments);
  benchmark::DoNotOptimize(bytes);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Decimation and encoding of pushed 10 ms blocks, as the live encoder thread does it, and its throughput as a
// fraction of raw libopusenc's, measured in the same run (so machine load does not pass for a regression).
void BM_LiveEncoder(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  std::vector<float> audio = testing::sine(440, kSeconds, rate);
  const std::size_t block = rate / 100;
  double live_seconds = 0, raw_seconds = 0;
  std::vector<float> audio_16k = testing::sine(440, kSeconds, 16000);
  for (auto _ : state) {
    raw_seconds += raw_libopusenc_seconds(audio_16k);
    auto started = std::chrono::steady_clock::now();
    auto [sender, receiver] = make_page_channel();
    std::thread drain([r = std::move(receiver)]() mutable {
      while (r.recv()) {
      }
    });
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
    live_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["x_realtime"] = kSeconds * iterations / live_seconds;
  state.counters["raw_x_realtime"] = kSeconds * iterations / raw_seconds;
  state.counters["ratio_to_raw"] = raw_seconds / live_seconds;
}
BENCHMARK(BM_LiveEncoder)->Arg(16000)->Arg(48000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Prepare16k(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  std::vector<float> audio = testing::sine(440, kSeconds, rate);
  for (auto _ : state) benchmark::DoNotOptimize(prepare_16k(audio, rate));
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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
        if (granule <= 0) continue;                                         // header pages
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
