#pragma once
// The audio of one push-to-talk recording: the capture step run for every input block, the 0.45 s pre-roll, the
// 60 s cap, and starting and cancelling a recording.

#include <cstdint>
#include <span>

#include <expected>
#include <optional>
#include <string>

#include "audio/capture_state.h"
#include "audio/microphone.h"
#include "core/mutex.h"

namespace sayvo::platform {
class Shell;
}

namespace sayvo::audio {

constexpr std::uint32_t kMaxRecordingSeconds = 60;

// round(rate × 0.45) in 32-bit float, halves away from zero: 7200 at 16 kHz, 19845 at 44.1 kHz, 21600 at 48 kHz.
std::size_t pre_roll_samples(std::uint32_t sample_rate);

// Down-mix, pre-roll, append to an active recording (up to 60 s) and push to its live upload. Audio thread:
// takes only the capture mutex and does no I/O.
void capture_step(std::span<const float> block, std::uint16_t channels, std::uint32_t sample_rate,
                  Mutex<CaptureState>& capture);

// Starts a recording with the pre-roll in front and, where the rate allows, a live upload signed with `token`.
// "audio_not_ready" (after emitting "audio-not-ready") while the stream has delivered nothing.
std::expected<void, std::string> start_recording(platform::Shell& shell, Microphone& microphone,
                                                 const std::optional<std::string>& token);

// Ends the session and drops the recording and its upload.
std::expected<void, std::string> cancel_recording(Microphone& microphone);

}  // namespace sayvo::audio
