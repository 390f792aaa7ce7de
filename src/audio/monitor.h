#pragma once
// The always-open microphone monitor.

namespace sayvo {
struct AppState;
namespace platform {
class Shell;
}
}  // namespace sayvo

namespace sayvo::audio {

enum class MonitorStart { if_needed, force_rebuild };

// Starts the monitor thread once per process (idempotent); `force_rebuild` asks a running monitor to reopen
// its stream. Main thread. Deferred with a log line while onboarding is incomplete, unless forced.
void ensure_audio_monitor(platform::Shell& shell, AppState& state, MonitorStart start);

}  // namespace sayvo::audio
