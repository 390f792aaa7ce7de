// The built-in service: how long recognition takes after the last audio byte for a 5 s and a 15 s utterance,
// streamed live (fed while it arrives) or uploaded whole as a WAV; the decoder's real-time factor; and the
// service's resident memory with its decoder pool loaded.

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/app_state.h"
#include "app/commands/command_table.h"
#include "audio/capture.h"
#include "core/json.h"
#include "core/wav_reader.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_shell.h"
#include "service/account.h"
#include "service/service_client.h"
#include "speech/live_opus_upload.h"
#include "speech/recognition_request.h"
#include "support/service_process.h"
#include "support/test_speech.h"
#include "text/finish_recording.h"

namespace sayvo::server {
namespace {

constexpr char kFiveSeconds[] = "hello world this is a dictation test for the service benchmark today";
constexpr char kFifteenSeconds[] =
    "hello world this is a dictation test for the service benchmark today. the quick brown fox jumps over the "
    "lazy dog near the river bank. we measure how long the recognizer takes after the last word has arrived";

struct Fixture {
  testing::ServiceProcess service;
  testing::ServiceEnvironment environment{service.base_url()};
  testing::TempDir dir;
  std::string token;

  Fixture() {
    auto reply = service::gql(service::kRegisterDocument,
                              Json{{"e", "bench@example.com"}, {"n", "Bench"}, {"p", "bench-password"}}, std::nullopt);
    if (reply) token = reply->at("register").at("token").get<std::string>();
  }
};

Fixture& fixture() {
  static Fixture shared;
  return shared;
}

std::size_t resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
  return 0;
}

void BM_ServiceRecognition(benchmark::State& state) {
  const bool live = state.range(0) == 1;
  const char* text = state.range(1) == 5 ? kFiveSeconds : kFifteenSeconds;
  Fixture& f = fixture();
  auto path = testing::make_speech_wav(f.dir.path(), text);
  if (!path) return state.SkipWithError(path.error().c_str());
  auto audio = read_wav(*path);
  std::vector<float> samples = audio->mono();
  std::string bytes;
  {
    std::ifstream file(*path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), {});
  }
  double after_last_ms = 0;
  double audio_seconds = static_cast<double>(samples.size()) / 16000.0;
  for (auto _ : state) {
    std::chrono::steady_clock::time_point last_byte;
    std::expected<std::string, std::string> transcript;
    if (live) {
      // Pushed at the pace of speech, as a microphone delivers it.
      auto upload = speech::LiveOpusUpload::start(16000, f.token);
      auto next = std::chrono::steady_clock::now();
      for (std::size_t offset = 0; offset < samples.size(); offset += 1600) {
        upload->push(
            std::span<const float>(samples).subspan(offset, std::min<std::size_t>(1600, samples.size() - offset)));
        next += std::chrono::milliseconds(100);
        std::this_thread::sleep_until(next);
      }
      last_byte = std::chrono::steady_clock::now();
      transcript = upload->finish();
    } else {
      // Loopback moves a WAV in well under a millisecond: the whole request is the time after the last byte.
      auto position = std::make_shared<std::size_t>(0);
      BodyReader reader = [&bytes, position](std::span<char> buffer) -> std::expected<std::size_t, std::string> {
        std::size_t count = std::min(buffer.size(), bytes.size() - *position);
        std::copy_n(bytes.data() + *position, count, buffer.data());
        *position += count;
        return count;
      };
      last_byte = std::chrono::steady_clock::now();
      transcript = speech::transcribe_remote_reader(reader, "audio/wav", f.token, bytes.size());
    }
    after_last_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - last_byte).count();
    if (!transcript) return state.SkipWithError(transcript.error().c_str());
  }
  double mean_ms = after_last_ms / static_cast<double>(state.iterations());
  state.counters["after_last_byte_ms"] = mean_ms;
  state.counters["audio_s"] = audio_seconds;
  if (!live) state.counters["real_time_factor"] = mean_ms / 1000.0 / audio_seconds;
  state.counters["service_rss_mb"] = static_cast<double>(resident_kb(f.service.pid())) / 1024.0;
}
BENCHMARK(BM_ServiceRecognition)
    ->ArgNames({"live", "seconds"})
    ->Args({1, 5})
    ->Args({1, 15})
    ->Args({0, 5})
    ->Args({0, 15})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Release to text handed to the keyboard for a 5 s sentence, through the whole pipeline and the real recogniser:
// the live stream (fed at the pace of speech while the key is held) against the whole recording uploaded after
// release. The fake keyboard takes the text at once; typing it on X11 adds about 2.6 ms per character.
void BM_ReleaseToTextWithTheService(benchmark::State& state) {
  const bool live = state.range(0) == 1;
  Fixture& f = fixture();
  auto path = testing::make_speech_wav(f.dir.path(), kFiveSeconds);
  if (!path) return state.SkipWithError(path.error().c_str());
  std::vector<float> speech = read_wav(*path)->mono();
  ::setenv("TEMBRO_ASR_URL", (f.service.base_url() + "/asr-mix/transcribe?polish=fast").c_str(), 1);
  double total_ms = 0;
  for (auto _ : state) {
    platform::FakeShell shell;
    platform::FakeServices fakes;
    AppState app(fakes.services());
    {
      auto store = app.account.record().lock();
      store->token = f.token;
      store->user = UserRec{"1", "bench@example.com", "Bench"};
    }
    if (live) {
      app.microphone.stream_live.store(true);
      std::vector<float> block(480, 0.0f);
      audio::capture_step(block, 1, 48000, *app.microphone.capture);
      CommandTable table = make_command_table();
      table.dispatch({shell, app}, "start_recording", Json::object(), [](CommandResult) {});
      auto next = std::chrono::steady_clock::now();
      for (std::size_t offset = 0; offset + 160 <= speech.size(); offset += 160) {
        for (std::size_t i = 0; i < 480; ++i) block[i] = speech[offset + i / 3];  // 16 kHz → 48 kHz
        audio::capture_step(block, 1, 48000, *app.microphone.capture);
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
      }
    } else {
      auto capture = app.microphone.capture->lock();
      capture->sample_rate = 16000;
      capture->samples = speech;
    }
    auto released = std::chrono::steady_clock::now();
    auto summary = text::finish_recording(
        shell, text::Dictation{app.microphone, app.account, *app.platform.keyboard, *app.platform.accessibility, {}});
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - released).count();
    if (!summary || summary->text.empty()) return state.SkipWithError("no text came back");
  }
  state.counters["release_to_text_ms"] = total_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReleaseToTextWithTheService)
    ->ArgName("live")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace sayvo::server
