#pragma once
// Start-up: the order in which the application comes alive, written against the Shell seam.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/commands/command_table.h"
#include "platform/shell.h"

namespace sayvo {

using ShellFactory =
    std::function<std::expected<std::unique_ptr<platform::Shell>, std::string>(platform::PageDispatch)>;

// Logs "Sayvo starting" and the gate line, builds the shell with a dispatch into the command table over `state`,
// and runs the event loop with the setup hook. Returns the process's exit status.
int run_application(AppState& state, const ShellFactory& make_shell);

// Resolves the configuration directory, loads store.json, sets the store path and seeds the polish switch.
// Without a directory the store keeps its defaults and nothing is ever saved.
void load_app_store(platform::Shell& shell, AppState& state);

// Once onboarding is complete: the audio monitor and the push-to-talk shortcuts (each started once).
void start_dictation_when_onboarded(platform::Shell& shell, AppState& state);

// Runs once on the main thread when the loop is ready. An error abandons start-up.
std::expected<void, std::string> setup_hook(platform::Shell& shell, AppState& state);

}  // namespace sayvo
