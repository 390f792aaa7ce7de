#pragma once
// Push-to-talk triggers: the Alt-key monitor thread (Alt plays the Option key's role) and the global shortcuts
// Alt+Space and Ctrl+Alt+Space. They only announce "ptt-start" / "ptt-stop"; the HUD page starts and finishes
// recordings.

#include "app/command_table.h"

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

// is_primary_mouse_down.
void register_trigger_commands(CommandTable& table);

}  // namespace sayvo
