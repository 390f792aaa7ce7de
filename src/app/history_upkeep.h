#pragma once
// Dictations whose recognition failed are sent again, by themselves, once the service answers its health probe
// again; their transcripts wait in the history (nothing is typed).

namespace sayvo {

struct AppState;
namespace platform {
class Shell;
}

// Opens the history in the shell's data folder; without one the history stays closed and keeps nothing.
void open_history(platform::Shell& shell, AppState& state);

// Starts the background thread that retries waiting dictations. Main thread, returns at once.
void start_history_retries(platform::Shell& shell, AppState& state);

}  // namespace sayvo
