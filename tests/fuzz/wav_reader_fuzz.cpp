// The WAV reader on arbitrary bytes (a file given to sayvo-cli or used as the microphone): no crash, no read past
// the buffer, and what it accepts is consistent with the bytes it came from.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  auto audio = sayvo::parse_wav(bytes, "input.wav");
  if (!audio) {
    if (audio.error().empty()) std::abort();
    return 0;
  }
  if (audio->channels == 0) std::abort();
  // Every sample comes from at least two bytes of the data chunk.
  if (audio->interleaved.size() > size / 2) std::abort();
  const std::vector<float> mono = audio->mono();
  if (mono.size() != audio->frames()) std::abort();
  return 0;
}
