// Metering, the level display and the 16-bit input conversions.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/app_state.h"
#include "audio/audio_stats.h"
#include "audio/monitor.h"

namespace sayvo::audio {
namespace {

// Feeds the same block to a fresh AudioStats `count` times, so the smoothed values can be read
// once they have settled under steady input.
AudioStats after_blocks(const std::vector<float>& block, int count) {
  AudioStats stats;
  for (int i = 0; i < count; ++i) meter_block(stats, block);
  return stats;
}

TEST(Metering, DigitalSilenceSettlesAtTheFloorAndShowsFlatBars) {
  // 400 blocks of 480 zero samples is 192,000 samples. Every sample is zero, yet the expected
  // noise floor is 0.0005. It is not 0, and it is not the 0.0025 that a fresh AudioStats holds
  // before any finite sample.
  AudioStats stats = after_blocks(std::vector<float>(480, 0.0f), 400);
  EXPECT_FLOAT_EQ(stats.rms, 0.0f);
  EXPECT_NEAR(stats.noise_floor, 0.0005f, 1e-6f);
  // With an RMS of 0 the SNR is reported as exactly 0 dB, not as a negative or non-finite value.
  EXPECT_EQ(stats.snr_db, 0.0f);
  EXPECT_EQ(stats.samples_seen, 480u * 400);
  EXPECT_EQ(display_level(stats), 0.0f);
  // At level 0 the phase does not move anything. Every bar sits at 0.08, the lowest height the
  // bars are expected to take.
  for (float phase : {0.0f, 0.37f, 0.99f})
    for (float bar : level_bars(display_level(stats), phase)) EXPECT_EQ(bar, 0.08f);
}

TEST(Metering, FullScaleSquareWaveTakesTheLevelToOne) {
  std::vector<float> square(480);
  // i / 24 flips the sign every 24 samples, giving 10 runs per 480-sample block. Every sample has
  // magnitude 1, so RMS and peak both tend to 1 whatever the block boundaries.
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 24) % 2 == 0 ? 1.0f : -1.0f;
  // 5000 blocks let the smoothed RMS, peak and floor converge to within the 1e-4 tolerances below.
  AudioStats stats = after_blocks(square, 5000);
  EXPECT_NEAR(stats.rms, 1.0f, 1e-4f);
  EXPECT_NEAR(stats.peak, 1.0f, 1e-4f);
  // Under a loud, steady signal the floor settles at 0.05, not at the signal level.
  EXPECT_NEAR(stats.noise_floor, 0.05f, 1e-4f);
  // 1.00001 / 0.05001 ≈ 19.996, and 20 · log10 of that ≈ 26.02 dB. The small 0.00001 on both sides
  // matches the ratio the meter is expected to compute.
  EXPECT_NEAR(stats.snr_db, 20.0f * std::log10(1.00001f / 0.05001f), 0.01f);
  EXPECT_EQ(display_level(stats), 1.0f);
  // At full level the bars vary with phase but stay within [0.08, 1].
  auto bars = level_bars(1.0f, 0.2f);
  for (float bar : bars) {
    EXPECT_GE(bar, 0.08f);
    EXPECT_LE(bar, 1.0f);
  }
}

TEST(Metering, NonFiniteSamplesAreSkipped) {
  AudioStats stats;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // All three values are non-finite, so none is counted. The floor keeps its starting 0.0025,
  // which shows that a block with no finite sample leaves it untouched.
  meter_block(stats, std::vector<float>{nan, inf, -inf});
  EXPECT_EQ(stats.samples_seen, 0u);
  EXPECT_EQ(stats.noise_floor, 0.0025f);
  // Only the 0.5 is counted. The expected peak after one block is 0.34 × 0.5 = 0.17, so the peak
  // is smoothed from 0 rather than set to the raw maximum.
  meter_block(stats, std::vector<float>{nan, 0.5f});
  EXPECT_EQ(stats.samples_seen, 1u);
  EXPECT_FLOAT_EQ(stats.peak, 0.34f * 0.5f);
}

TEST(Metering, LevelPayloadKeepsItsMemberOrderAndShortFloats) {
  AudioStats stats;
  stats.rms = 0.1f;
  stats.samples_seen = 0;
  std::array<float, kBarCount> bars{};
  bars.fill(0.08f);
  // The keys come out in member order (rms, noise_floor, snr_db, peak, level, input_seen, bars),
  // not sorted as plain Json objects are. Floats print short ("0.1"), and samples_seen 0 gives
  // input_seen false.
  std::string text = to_compact(audio_level_payload(stats, 0.5f, bars));
  EXPECT_TRUE(text.starts_with(
      R"({"rms":0.1,"noise_floor":0.0025,"snr_db":0.0,"peak":0.0,"level":0.5,"input_seen":false,"bars":[0.08,)"))
      << text;
  // A NaN member is written as JSON null rather than breaking the payload.
  stats.rms = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(to_compact(audio_level_payload(stats, 0.5f, bars)).starts_with(R"({"rms":null,)"));
}

TEST(InputConversion, SixteenBitSamplesBecomeFloats) {
  Mutex<AudioStats> stats;
  Mutex<CaptureState> capture;
  std::vector<std::int16_t> signed_block = {-32768, 32767, 0};
  std::vector<float> scratch;
  // One channel at 16 kHz. Signed samples are divided by 32767, so 32767 maps to exactly 1.0.
  handle_input_i16(signed_block, 1, 16000, stats, capture, scratch);
  EXPECT_EQ(capture.lock()->pre_roll.to_vector(),
            (std::vector<float>{-1.0f, 1.0f, 0.0f}));                  // −32768 ÷ 32767 is clamped by the capture
  EXPECT_FLOAT_EQ(stats.lock()->peak, 0.34f * (32768.0f / 32767.0f));  // the meter keeps the peak above 1

  Mutex<AudioStats> unsigned_stats;
  Mutex<CaptureState> unsigned_capture;
  std::vector<std::uint16_t> unsigned_block = {0, 32768, 65535};
  handle_input_u16(unsigned_block, 1, 16000, unsigned_stats, unsigned_capture, scratch);
  // Unsigned samples are shifted by 32768 and divided by 32768. For example 0 → −1, 32768 → 0, and
  // 65535 → 32767/32768, just under 1.
  EXPECT_EQ(unsigned_capture.lock()->pre_roll.to_vector(), (std::vector<float>{-1.0f, 0.0f, 32767.0f / 32768.0f}));
}

}  // namespace
}  // namespace sayvo::audio
