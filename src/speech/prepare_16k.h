#pragma once
// Recorded audio reduced to 16 kHz where that is a whole division, and the live path's cheaper box filter.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sayvo::speech {

constexpr std::uint32_t kSpeechRate = 16000;

struct PreparedAudio {
  std::vector<float> samples;
  std::uint32_t rate = kSpeechRate;
};

// Rates k × 16 kHz (k ≥ 2) are decimated with a windowed-sinc low-pass (32k + 1 Hamming-windowed taps,
// cut-off 7.2 kHz, unit DC gain), in 32-bit float; every other rate is copied unchanged.
PreparedAudio prepare_16k(std::span<const float> samples, std::uint32_t rate);

// Averages each run of `factor` input samples into one output sample, carrying a partial run to the next
// block. One owner thread.
class StreamingDecimator {
 public:
  // "input sample rate {} cannot stream to 16 kHz" unless the rate is a whole multiple of 16 kHz.
  static std::expected<StreamingDecimator, std::string> create(std::uint32_t input_rate);

  std::vector<float> process(std::span<const float> block);
  // The average of a final partial run, if any.
  std::optional<float> finish();

  std::size_t factor() const { return factor_; }

 private:
  explicit StreamingDecimator(std::size_t factor) : factor_(factor) {}
  std::size_t factor_;
  std::size_t pending_count_ = 0;
  float pending_sum_ = 0.0f;
};

}  // namespace sayvo::speech
