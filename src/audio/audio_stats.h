#pragma once
// Running level statistics of the current input stream, metered on the audio thread and read ~30 times a second
// by the monitor thread to drive the HUD's level display.

#include <array>
#include <cstdint>
#include <span>

#include "core/json.h"

namespace sayvo::audio {

struct AudioStats {
  std::uint64_t samples_seen = 0;  // finite samples metered, all channels, saturating
  float rms = 0.0f;
  float noise_floor = 0.0025f;
  float snr_db = 0.0f;
  float peak = 0.0f;
};

// Folds one interleaved block into the statistics (non-finite samples skipped). Real-time safe: no allocation.
void meter_block(AudioStats& stats, std::span<const float> block);

constexpr std::size_t kBarCount = 28;

// 0 … 1 from the SNR, the level above the floor and the peak.
float display_level(const AudioStats& stats);

// A slowly moving decorative waveform whose height follows the level; each bar 0.03 … 1.
std::array<float, kBarCount> level_bars(float level, float phase);

// {"rms","noise_floor","snr_db","peak","level","input_seen","bars"} in that order.
OrderedJson audio_level_payload(const AudioStats& stats, float level, const std::array<float, kBarCount>& bars);

}  // namespace sayvo::audio
