#pragma once
// Reads WAV files (16-bit PCM or 32-bit float, any rate and channel count) for the headless driver, the
// file-backed microphone and tests.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace sayvo {

struct WavAudio {
  std::vector<float> interleaved;  // −1.0 … 1.0
  std::uint16_t channels = 1;
  std::uint32_t rate = 0;

  std::size_t frames() const { return channels == 0 ? 0 : interleaved.size() / channels; }
  // Each frame's channels averaged.
  std::vector<float> mono() const;
};

std::expected<WavAudio, std::string> read_wav(const std::filesystem::path& path);
// The same from bytes in memory; `name` labels the errors.
std::expected<WavAudio, std::string> parse_wav(const std::string& bytes, const std::string& name);

}  // namespace sayvo
