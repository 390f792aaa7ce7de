#pragma once
// The always-open microphone monitor: one thread per input stream meters every block, feeds the capture step,
// and ~30 times a second sends the level and bars to the HUD. It announces "audio-ready" when a stream plays
// and "audio-error" when a run fails, and rebuilds its stream on request.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_stats.h"
#include "audio/capture_state.h"
#include "audio/microphone.h"
#include "core/mutex.h"

namespace sayvo::platform {
class Shell;
}

namespace sayvo::audio {

enum class MonitorStart { if_needed, force };

// Starts the monitor once (compare-and-swap on monitor_started). Without `force`, waits for onboarding:
// logs "audio monitor deferred — onboarding incomplete" and returns.
void ensure_audio_monitor(platform::Shell& shell, Microphone& microphone, MonitorStart start, bool onboarding_complete);

// After a run failed (no server, no device), starts the monitor again, at most every two seconds: called when
// the user tries to dictate and the capture is not ready.
void restart_failed_audio_monitor(platform::Shell& shell, Microphone& microphone);

// Spawns the detached monitor thread; callers have claimed monitor_started.
void start_audio_monitor(platform::Shell& shell, Microphone& microphone);

// Opens the stream and runs the level loop until a rebuild is handed over (success) or something fails.
std::expected<void, std::string> run_audio_monitor(platform::Shell& shell, Microphone& microphone);

// Input callbacks, on the audio thread: meter, then capture. `channels` is at least 1. The integer formats are
// converted into `converted`, which the stream keeps, so a steady stream allocates nothing.
void handle_input_f32(std::span<const float> block, std::uint16_t channels, std::uint32_t sample_rate,
                      Mutex<AudioStats>& stats, Mutex<CaptureState>& capture);
void handle_input_i16(std::span<const std::int16_t> block, std::uint16_t channels, std::uint32_t sample_rate,
                      Mutex<AudioStats>& stats, Mutex<CaptureState>& capture, std::vector<float>& converted);
void handle_input_u16(std::span<const std::uint16_t> block, std::uint16_t channels, std::uint32_t sample_rate,
                      Mutex<AudioStats>& stats, Mutex<CaptureState>& capture, std::vector<float>& converted);

}  // namespace sayvo::audio
