// The built-in service's upload decoders (Ogg Opus and WAV) on arbitrary bodies, which anyone who reaches the
// service can send. Bodies arrive split anywhere, so the same bytes fed whole and fed in pieces must give the same
// samples and the same verdict, besides never crashing.
//
// The first byte picks the decoder (low bit) and the size of the pieces (the rest); the body follows.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "server/audio_decoder.h"

namespace {

namespace server = sayvo::server;

struct Outcome {
  std::vector<std::int16_t> samples;
  bool ok = true;
};

Outcome decode(bool ogg, std::span<const char> body, std::size_t piece_bytes) {
  std::unique_ptr<server::AudioDecoder> decoder = ogg ? server::make_ogg_opus_decoder() : server::make_wav_decoder();
  Outcome outcome;
  server::SampleSink sink = [&](std::span<const std::int16_t> samples) -> std::expected<void, std::string> {
    outcome.samples.insert(outcome.samples.end(), samples.begin(), samples.end());
    return {};
  };
  for (std::size_t at = 0; at < body.size(); at += piece_bytes) {
    if (!decoder->feed(body.subspan(at, std::min(piece_bytes, body.size() - at)), sink)) {
      outcome.ok = false;
      // A failed decoder stays failed.
      if (decoder->feed(body.first(0), sink) || decoder->finish(sink)) std::abort();
      return outcome;
    }
  }
  outcome.ok = decoder->finish(sink).has_value();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool ogg = (data[0] & 1) == 0;
  const std::size_t piece_bytes = (data[0] >> 1) + 1;
  std::span<const char> body(reinterpret_cast<const char*>(data + 1), size - 1);

  const Outcome whole = decode(ogg, body, body.size() + 1);
  const Outcome pieces = decode(ogg, body, piece_bytes);
  if (whole.ok != pieces.ok || whole.samples != pieces.samples) std::abort();
  return 0;
}
