#pragma once
// The two windows ("main", "hud") as the rest of the application drives them through the shell.

#include <expected>
#include <string>

namespace sayvo {
namespace platform {
class Shell;
}

// Turns "hud" into the non-activating panel, places it and shows it. Main thread.
std::expected<void, std::string> configure_hud_window(platform::Shell& shell);

// Un-minimises, shows and focuses "main" (failures ignored), then activates the application. Main thread.
void show_main_window(platform::Shell& shell);

// Starts the detached thread that re-asserts the HUD panel every 2.5 s. Returns at once.
void start_overlay_maintenance(platform::Shell& shell);

// Builds the tray icon and its menu. Main thread.
std::expected<void, std::string> setup_tray(platform::Shell& shell);

}  // namespace sayvo
