/*
 * Turns interleaved sample blocks into smoothed level statistics, and those into the HUD's display
 * level, bars and JSON frame. meter_block updates one AudioStats in place for each block, and each
 * field carries over between blocks by exponential smoothing. display_level and level_bars read a
 * snapshot of those statistics, and audio_level_payload packs the statistics, the level and the
 * bars together for sending.
 */
#include "audio/audio_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace sayvo::audio {
namespace {

float clamp01(float value) { return std::clamp(value, 0.0f, 1.0f); }

}  // namespace

void meter_block(AudioStats& stats, std::span<const float> block) {
  std::uint64_t finite = 0;
  float sum_of_squares = 0.0f;
  float block_peak = 0.0f;
  for (float sample : block) {
    if (!std::isfinite(sample)) continue;
    ++finite;
    sum_of_squares += sample * sample;
    block_peak = std::max(block_peak, std::fabs(sample));
  }
  // A block with no finite samples leaves every field unchanged, samples_seen included, and avoids
  // dividing by zero.
  if (finite == 0) return;

  float block_rms = std::min(std::sqrt(sum_of_squares / static_cast<float>(finite)), 1.0f);
  // The floor falls quickly towards quiet blocks and rises only very slowly during speech.
  float rate = 1.35f * stats.noise_floor > block_rms ? 0.05f : 0.001f;
  // Example: floor 0.0025 and a quiet block at rms 0.001 give 1.35 × 0.0025 > 0.001, so the rate
  // is 0.05 and the floor becomes 0.05 × 0.001 + 0.95 × 0.0025 = 0.002425. The 0.0005 minimum and
  // the 0.0004 … 0.05 clamp keep the floor above zero.
  stats.noise_floor =
      std::clamp(std::max(block_rms, 0.0005f) * rate + (1.0f - rate) * stats.noise_floor, 0.0004f, 0.05f);
  stats.rms = 0.42f * block_rms + 0.58f * stats.rms;
  stats.peak = 0.34f * block_peak + 0.66f * stats.peak;
  // The 0.00001 offsets keep log10 away from zero. Example: rms 0.025 over floor 0.0025 is a ratio
  // of about 10, which gives 20 dB.
  stats.snr_db = std::clamp(20.0f * std::log10((stats.rms + 0.00001f) / (stats.noise_floor + 0.00001f)), 0.0f, 42.0f);
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Saturates rather than wraps, so input_seen can never fall back to false.
  stats.samples_seen = stats.samples_seen > max - finite ? max : stats.samples_seen + finite;
}

float display_level(const AudioStats& stats) {
  // The weights add up to 1, so the level reaches 1 only when SNR ≥ 24 dB, rms ≥ 0.7 × floor +
  // 1/28 and peak ≥ 1/11 all hold at once.
  float a = 0.45f * clamp01(stats.snr_db / 24.0f);
  float b = 0.40f * clamp01((stats.rms - 0.7f * stats.noise_floor) * 28.0f);
  float c = 0.15f * clamp01(stats.peak * 11.0f);
  return clamp01(a + b + c);
}

std::array<float, kBarCount> level_bars(float level, float phase) {
  const float pi = std::numbers::pi_v<float>;
  float p8 = phase * 8.0f;
  float p13 = phase * 13.0f;
  std::array<float, kBarCount> bars{};
  for (std::size_t i = 0; i < kBarCount; ++i) {
    // t runs 0 … 1 across the 28 bars, so the envelope is 0 at both ends and 1 in the middle, and
    // edge bars scale the level by only 0.34.
    float t = static_cast<float>(i) / 27.0f;
    float envelope = std::sin(pi * t);
    float w1 = std::sin(5.3f * t + p8);
    float w2 = std::cos(9.7f * t + p13);
    float mix = 0.62f * (w1 + 1.0f) / 2.0f + 0.38f * (w2 + 1.0f) / 2.0f;
    // At level 0 every bar is 0.08, so the 0.03 minimum does not bind there; the cap at 1 binds at
    // high levels.
    bars[i] = std::min(1.0f, std::max(0.03f, level * (0.34f + 0.66f * envelope) * (0.35f + 0.65f * mix) + 0.08f));
  }
  return bars;
}

OrderedJson audio_level_payload(const AudioStats& stats, float level, const std::array<float, kBarCount>& bars) {
  OrderedJson bar_values = OrderedJson::array();
  for (float bar : bars) bar_values.push_back(OrderedJson(float_json(bar)));
  OrderedJson payload = OrderedJson::object();
  payload["rms"] = float_json(stats.rms);
  payload["noise_floor"] = float_json(stats.noise_floor);
  payload["snr_db"] = float_json(stats.snr_db);
  payload["peak"] = float_json(stats.peak);
  payload["level"] = float_json(level);
  payload["input_seen"] = stats.samples_seen != 0;
  payload["bars"] = std::move(bar_values);
  return payload;
}

}  // namespace sayvo::audio
