#pragma once
// Push-to-talk triggers: the Alt-key monitor thread and the global shortcuts.

namespace sayvo {
struct AppState;
namespace platform {
class Shell;
}

// Starts the detached Alt-key monitor thread. Main thread, returns at once.
void start_keyboard_monitor(platform::Shell& shell, AppState& state);

// Registers the push-to-talk shortcuts once per process. Main thread. Deferred with a log line while onboarding
// is incomplete.
void ensure_ptt_shortcuts(platform::Shell& shell, AppState& state);

}  // namespace sayvo
