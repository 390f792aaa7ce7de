#pragma once
// A streaming sample-rate converter for uploaded audio: a windowed-sinc low-pass (cut-off 0.9 × the lower
// Nyquist frequency, 16 zero crossings a side, Blackman window), sampled at 256 phases per input sample with
// linear interpolation between phases. Each output sample is computed from the same inputs whatever the block
// sizes were, so feeding in pieces gives exactly what one block would. One owner thread.

#include <cstdint>
#include <span>
#include <vector>

namespace sayvo::server {

class StreamingResampler {
 public:
  // Both rates above 0 (callers bound the input rate; the filter grows with the input/output ratio).
  StreamingResampler(std::uint32_t input_rate, std::uint32_t output_rate);

  // Appends every output sample whose inputs have all arrived.
  void process(std::span<const float> input, std::vector<float>& output);
  // Appends the rest, as if silence followed: ceil(inputs × output_rate / input_rate) outputs in all.
  void finish(std::vector<float>& output);

 private:
  void produce(std::vector<float>& output, std::int64_t available_end);

  std::int64_t input_step_;   // input_rate / gcd: output n sits at input position n × input_step_ / output_step_
  std::int64_t output_step_;  // output_rate / gcd
  int half_taps_;             // taps on each side of the output position
  std::vector<float> bank_;   // (kPhases + 1) rows of 2 × half_taps_ coefficients, each row summing to 1

  std::vector<float> history_;  // inputs from absolute index history_start_ on
  std::int64_t history_start_;  // negative at first: the stream is preceded by silence
  std::int64_t inputs_received_ = 0;
  std::int64_t position_whole_ = 0;      // the next output's input position, whole part
  std::int64_t position_remainder_ = 0;  // … and fraction, in units of 1 / output_step_
};

}  // namespace sayvo::server
