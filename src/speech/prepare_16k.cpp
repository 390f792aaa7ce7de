/*
 * Reduces audio to 16 kHz in two ways. prepare_16k filters a whole recording with a windowed-sinc
 * low-pass and keeps every factor-th output. StreamingDecimator averages runs of input samples
 * block by block, holding a partial run between calls until finish() flushes it.
 */
#include "speech/prepare_16k.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sayvo::speech {
namespace {

std::vector<float> windowed_sinc_taps(std::size_t factor) {
  // For 48 kHz the factor is 3: 97 taps centred on tap 48, with a cut-off of 0.15 of the input
  // rate, which is 7.2 kHz.
  const std::size_t order = 32 * factor;   // N
  const std::size_t centre = 16 * factor;  // M
  const float cutoff = 0.45f / static_cast<float>(factor);
  const float pi = std::numbers::pi_v<float>;
  std::vector<float> taps(order + 1);
  for (std::size_t n = 0; n <= order; ++n) {
    float offset = static_cast<float>(n) - static_cast<float>(centre);
    // The ideal low-pass response sin(2π·fc·k)/(π·k) has the limit 2·fc at k = 0, so the centre
    // tap is set directly.
    float ideal = n == centre ? 2.0f * cutoff : std::sin(2.0f * pi * cutoff * offset) / (pi * offset);
    float window = 0.54f - 0.46f * std::cos(2.0f * pi * static_cast<float>(n) / static_cast<float>(order));
    taps[n] = ideal * window;
  }
  float sum = 0.0f;
  for (float tap : taps) sum += tap;
  // Scaling the taps to a sum of 1 gives unit gain at DC, so a constant input stays constant.
  if (sum != 0.0f)
    for (float& tap : taps) tap /= sum;
  return taps;
}

// Σ a[i]·b[i] in eight partial sums, which the compiler keeps in vector registers (a single running sum is a
// dependency chain it may not reorder). The result differs from a plain loop by float rounding only.
float dot(const float* a, const float* b, std::size_t count) {
  constexpr std::size_t kLanes = 8;
  float partial[kLanes] = {};
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes)
    for (std::size_t lane = 0; lane < kLanes; ++lane) partial[lane] += a[i + lane] * b[i + lane];
  float sum = 0.0f;
  // Samples left over after the last full group of eight go into the scalar sum.
  for (; i < count; ++i) sum += a[i] * b[i];
  for (float value : partial) sum += value;
  return sum;
}

}  // namespace

PreparedAudio prepare_16k(std::span<const float> samples, std::uint32_t rate) {
  if (samples.empty()) return {{}, rate <= kSpeechRate ? kSpeechRate : rate};
  // Rate 0 is labelled 16 kHz; rates that are not whole multiples of 16 kHz are passed through
  // unfiltered.
  if (rate == 0 || rate == kSpeechRate || rate % kSpeechRate != 0)
    return {std::vector<float>(samples.begin(), samples.end()), rate == 0 ? kSpeechRate : rate};

  const std::size_t factor = rate / kSpeechRate;
  const std::vector<float> taps = windowed_sinc_taps(factor);
  const std::size_t centre = 16 * factor;
  const std::size_t length = samples.size();
  std::vector<float> out;
  // One output per factor input samples, rounding up: 10 inputs at factor 3 give outputs at
  // positions 0, 3, 6 and 9.
  out.reserve((length + factor - 1) / factor);
  for (std::size_t position = 0; position < length; position += factor) {
    // Taps whose input index p - M + n falls outside the recording count as zero.
    std::size_t first = position < centre ? centre - position : 0;
    // Tap n reads input p - M + n, so the valid taps run from M - p up to length - 1 + M - p; e.g.
    // at p = 0 with M = 48, the first tap used is 48.
    std::size_t last = std::min(taps.size() - 1, length - 1 + centre - position);
    float sum = dot(taps.data() + first, samples.data() + (position - centre + first), last - first + 1);
    out.push_back(std::clamp(sum, -1.0f, 1.0f));
  }
  return {std::move(out), kSpeechRate};
}

std::expected<StreamingDecimator, std::string> StreamingDecimator::create(std::uint32_t input_rate) {
  if (input_rate == kSpeechRate) return StreamingDecimator(1);
  // Rates below 16 kHz, zero and non-multiples all fall through to the error.
  if (input_rate > kSpeechRate && input_rate % kSpeechRate == 0) return StreamingDecimator(input_rate / kSpeechRate);
  return std::unexpected("input sample rate " + std::to_string(input_rate) + " cannot stream to 16 kHz");
}

std::vector<float> StreamingDecimator::process(std::span<const float> block) {
  if (factor_ == 1) return {block.begin(), block.end()};
  std::vector<float> out;
  out.reserve(block.size() / factor_ + 1);
  for (float sample : block) {
    pending_sum_ += sample;
    // E.g. factor 3 with a block of 4 samples yields one average and carries the fourth sample
    // into the next block.
    if (++pending_count_ == factor_) {
      out.push_back(pending_sum_ / static_cast<float>(factor_));
      pending_sum_ = 0.0f;
      pending_count_ = 0;
    }
  }
  return out;
}

std::optional<float> StreamingDecimator::finish() {
  if (pending_count_ == 0) return std::nullopt;
  float tail = pending_sum_ / static_cast<float>(pending_count_);
  pending_sum_ = 0.0f;
  pending_count_ = 0;
  return tail;
}

}  // namespace sayvo::speech
