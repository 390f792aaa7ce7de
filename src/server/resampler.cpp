#include "server/resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace sayvo::server {
namespace {

constexpr int kPhases = 256;
constexpr double kZeroCrossings = 16.0;
// Below the lower Nyquist frequency, so the transition band ends near it rather than letting much fold back.
constexpr double kCutoffFraction = 0.9;

double windowed_sinc(double distance, double scale, double half_width) {
  double x = distance / half_width;
  if (std::abs(x) >= 1.0) return 0.0;
  double window = 0.42 + 0.5 * std::cos(std::numbers::pi * x) + 0.08 * std::cos(2.0 * std::numbers::pi * x);
  double argument = std::numbers::pi * scale * distance;
  double sinc = argument == 0.0 ? 1.0 : std::sin(argument) / argument;
  return scale * sinc * window;
}

}  // namespace

StreamingResampler::StreamingResampler(std::uint32_t input_rate, std::uint32_t output_rate) {
  std::int64_t divisor = std::gcd(std::int64_t{input_rate}, std::int64_t{output_rate});
  input_step_ = input_rate / divisor;
  output_step_ = output_rate / divisor;
  // Downsampling stretches the kernel so its cut-off falls below the output's Nyquist frequency.
  double scale = std::min(1.0, double(output_rate) / double(input_rate)) * kCutoffFraction;
  half_taps_ = int(std::ceil(kZeroCrossings / scale));
  int taps = 2 * half_taps_;
  bank_.resize(std::size_t(kPhases + 1) * taps);
  for (int phase = 0; phase <= kPhases; ++phase) {
    float* row = &bank_[std::size_t(phase) * taps];
    double fraction = double(phase) / kPhases;
    double sum = 0.0;
    for (int tap = 0; tap < taps; ++tap) {
      // Tap 0 is the oldest input: half_taps_ − 1 whole samples before the output position's whole part.
      double coefficient = windowed_sinc(fraction + half_taps_ - 1 - tap, scale, half_taps_);
      row[tap] = float(coefficient);
      sum += coefficient;
    }
    // Unit gain at DC for every phase, so a constant input stays constant whatever the fraction.
    for (int tap = 0; tap < taps; ++tap) row[tap] = float(row[tap] / sum);
  }
  history_.assign(std::size_t(half_taps_), 0.0f);
  history_start_ = -half_taps_;
}

void StreamingResampler::process(std::span<const float> input, std::vector<float>& output) {
  history_.insert(history_.end(), input.begin(), input.end());
  inputs_received_ += std::int64_t(input.size());
  // An output at whole position p needs inputs up to p + half_taps_.
  produce(output, history_start_ + std::int64_t(history_.size()) - half_taps_);
}

void StreamingResampler::finish(std::vector<float>& output) {
  history_.insert(history_.end(), std::size_t(half_taps_) + 1, 0.0f);
  produce(output, inputs_received_);
}

void StreamingResampler::produce(std::vector<float>& output, std::int64_t position_end) {
  const int taps = 2 * half_taps_;
  while (position_whole_ < position_end) {
    const float* inputs = &history_[std::size_t(position_whole_ - half_taps_ + 1 - history_start_)];
    double phase_position = double(position_remainder_) * kPhases / double(output_step_);
    int phase = std::min(int(phase_position), kPhases - 1);
    float blend = float(phase_position - phase);
    const float* row = &bank_[std::size_t(phase) * taps];
    const float* next_row = row + taps;
    float sum = 0.0f;
    for (int tap = 0; tap < taps; ++tap) sum += inputs[tap] * (row[tap] + blend * (next_row[tap] - row[tap]));
    output.push_back(sum);

    position_remainder_ += input_step_;
    position_whole_ += position_remainder_ / output_step_;
    position_remainder_ %= output_step_;
  }
  // Keep only what the next output can still reach.
  std::int64_t keep_from = position_whole_ - half_taps_ + 1;
  if (keep_from > history_start_) {
    std::size_t drop = std::min(history_.size(), std::size_t(keep_from - history_start_));
    history_.erase(history_.begin(), history_.begin() + std::ptrdiff_t(drop));
    history_start_ += std::int64_t(drop);
  }
}

}  // namespace sayvo::server
