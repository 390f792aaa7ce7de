/*
 * Feeds a WAV file's audio to speech recognition, using the account token saved in the app store.
 * transcribe sends it as one whole request; stream pushes it in 10 ms blocks through a live
 * upload. Both mix the file down to mono first, and both print the transcript or the error through
 * print_outcome.
 */
#include "main/cli_speech.h"

#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include "app/app_state.h"
#include "app/startup.h"
#include "core/wav_reader.h"
#include "platform/headless/headless_shell.h"
#include "speech/live_opus_upload.h"
#include "speech/transcribe_audio.h"

namespace sayvo::cli {
namespace {

// Builds a full application state only to load the store and read its token. The shell is given no
// event handler.
std::optional<std::string> stored_token() {
  AppState state(platform::make_system_services());
  platform::HeadlessShell shell(nullptr);
  load_app_store(shell, state);
  return state.account.snapshot().token;
}

int print_outcome(const std::expected<std::string, std::string>& transcript) {
  if (!transcript) {
    std::cerr << "error: " << transcript.error() << '\n';
    return 1;
  }
  std::cout << *transcript << '\n';
  return 0;
}

}  // namespace

int run_transcribe(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: sayvo-cli transcribe FILE.wav\n";
    return 2;
  }
  auto audio = read_wav(argv[2]);
  if (!audio) return print_outcome(std::unexpected(audio.error()));
  std::vector<float> mono = audio->mono();
  return print_outcome(speech::transcribe_audio(mono, audio->rate, stored_token()));
}

int run_stream(int argc, char** argv) {
  bool realtime = argc == 4 && std::strcmp(argv[3], "--realtime") == 0;
  if (argc != 3 && !realtime) {
    std::cerr << "usage: sayvo-cli stream FILE.wav [--realtime]\n";
    return 2;
  }
  auto audio = read_wav(argv[2]);
  if (!audio) return print_outcome(std::unexpected(audio.error()));
  std::vector<float> mono = audio->mono();
  auto upload = speech::LiveOpusUpload::start(audio->rate, stored_token());
  // At 16 000 Hz a block is 160 samples. Rates below 100 Hz still get one-sample blocks.
  const std::size_t block = std::max<std::size_t>(1, audio->rate / 100);  // 10 ms
  auto next = std::chrono::steady_clock::now();
  for (std::size_t offset = 0; offset < mono.size(); offset += block) {
    // The last block may be shorter: 1000 samples in 160-sample blocks end with a block of 40.
    upload->push(std::span<const float>(mono).subspan(offset, std::min(block, mono.size() - offset)));
    if (realtime) {
      // Sleeping until absolute deadlines keeps the pace at 10 ms per block even when push takes
      // time, since a late block does not delay the ones after it.
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  }
  return print_outcome(upload->finish());
}

}  // namespace sayvo::cli
