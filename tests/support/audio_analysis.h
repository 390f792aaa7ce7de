#pragma once
// What a test server does with the audio it receives: decode it and measure it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sayvo::testing {

struct DecodedOpus {
  std::vector<float> samples;    // mono, 48 kHz (Opus always decodes at 48 kHz)
  std::uint32_t input_rate = 0;  // the rate the encoder said it was given
};

std::optional<DecodedOpus> decode_ogg_opus(const std::string& bytes);

std::vector<float> sine(double frequency_hz, double seconds, std::uint32_t rate, float amplitude = 0.5f);

// The strongest frequency between 50 Hz and 4 kHz, to the nearest 5 Hz.
double dominant_frequency(const std::vector<float>& samples, std::uint32_t rate);

}  // namespace sayvo::testing
