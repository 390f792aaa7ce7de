/*
 * Decodes Ogg Opus bytes into float samples through opusfile, makes pure sine tones, and finds the
 * strongest frequency in a signal by correlating a centred half-second window against one
 * frequency at a time. Nothing is shared between the three functions.
 */
#include "support/audio_analysis.h"

#include <opusfile.h>

#include <cmath>
#include <numbers>

namespace sayvo::testing {

std::optional<DecodedOpus> decode_ogg_opus(const std::string& bytes) {
  int error = 0;
  // A null file means the bytes are not a readable Ogg Opus stream; the error code is not passed
  // on.
  OggOpusFile* file = op_open_memory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &error);
  if (file == nullptr) return std::nullopt;
  DecodedOpus decoded;
  // Index -1 asks for the current link's header; input_sample_rate is only what the encoder
  // recorded, while decoding still runs at 48 kHz.
  decoded.input_rate = op_head(file, -1)->input_sample_rate;
  // 5760 samples is 120 ms at 48 kHz, the longest Opus packet, doubled for two channels.
  float buffer[5760 * 2];
  for (;;) {
    int got = op_read_float(file, buffer, 5760 * 2, nullptr);
    // Any read error fails the whole decode, even after samples were gathered; zero means end of
    // stream.
    if (got < 0) {
      op_free(file);
      return std::nullopt;
    }
    if (got == 0) break;
    decoded.samples.insert(decoded.samples.end(), buffer, buffer + got);
  }
  op_free(file);
  return decoded;
}

std::vector<float> sine(double frequency_hz, double seconds, std::uint32_t rate, float amplitude) {
  // The count truncates: 0.5 s at 48000 Hz gives 24000 samples.
  std::vector<float> out(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency_hz * i / rate));
  return out;
}

double dominant_frequency(const std::vector<float>& samples, std::uint32_t rate) {
  // Half a second from the middle is plenty and keeps the scan cheap.
  std::size_t length = std::min<std::size_t>(samples.size(), rate / 2);
  // At 48000 Hz with 72000 samples, length is 24000 and start 24000; a signal shorter than half a
  // second is scanned whole from 0.
  std::size_t start = (samples.size() - length) / 2;
  double best_frequency = 0;
  double best_power = -1;
  // Each pass computes one DFT bin, 791 candidates in all. Since best_power starts at -1, the
  // first candidate wins even at zero power, so empty input returns 50; the strict > keeps the
  // lower frequency on ties.
  for (double frequency = 50; frequency <= 4000; frequency += 5) {
    double re = 0, im = 0;
    double step = 2.0 * std::numbers::pi * frequency / rate;
    for (std::size_t i = 0; i < length; ++i) {
      re += samples[start + i] * std::cos(step * i);
      im += samples[start + i] * std::sin(step * i);
    }
    double power = re * re + im * im;
    if (power > best_power) {
      best_power = power;
      best_frequency = frequency;
    }
  }
  return best_frequency;
}

}  // namespace sayvo::testing
