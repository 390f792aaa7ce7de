#pragma once
// The audio of one push-to-talk recording: the capture step run for every input block, the 0.45 s pre-roll, the
// 60 s cap, and the start_recording / cancel_recording commands.

#include <cstdint>
#include <span>

#include "app/command_table.h"
#include "audio/capture_state.h"
#include "core/mutex.h"

namespace sayvo {
struct AppState;
}

namespace sayvo::audio {

constexpr std::uint32_t kMaxRecordingSeconds = 60;

// round(rate × 0.45) in 32-bit float, halves away from zero: 7200 at 16 kHz, 19845 at 44.1 kHz, 21600 at 48 kHz.
std::size_t pre_roll_samples(std::uint32_t sample_rate);

// Down-mix, pre-roll, append to an active recording (up to 60 s) and push to its live upload. Audio thread:
// takes only the capture mutex and does no I/O.
void capture_step(std::span<const float> block, std::uint16_t channels, std::uint32_t sample_rate,
                  Mutex<CaptureState>& capture);

// The stream plays and at least one block has arrived.
bool audio_capture_ready(AppState& state);

void register_capture_commands(CommandTable& table);

}  // namespace sayvo::audio
