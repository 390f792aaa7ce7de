#pragma once
// The two windows ("main", "hud") as the application drives them through the shell: the HUD panel and its
// placement, the main window's height, the tray and the HUD maintenance thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/background_threads.h"
#include "platform/shell.h"

namespace sayvo {

// Bottom centre of the monitor's work area (the whole monitor when the desktop names none) in physical pixels:
// W = round(200 s), H = round(180 s), (x + (w − W) / 2, y + h − H) with the division truncating toward zero.
platform::PhysicalPosition hud_position(const platform::MonitorGeometry& monitor);

// The monitor's work area, or the whole monitor when the desktop names none.
platform::PhysicalRectangle usable_area(const platform::MonitorGeometry& monitor);

struct WindowGeometry {
  platform::PhysicalSize size;
  std::optional<platform::PhysicalPosition> position;  // absent: not moved
};

// The main window at `height` points (360 … 900, never taller than the work area) and 460 points wide, its centre
// kept where it was (centred in the work area when it has no place yet) and kept inside the work area.
WindowGeometry main_window_geometry(double height, double scale, std::optional<platform::PhysicalPosition> position,
                                    std::optional<platform::PhysicalSize> size,
                                    std::optional<platform::PhysicalRectangle> work_area = std::nullopt);

// Turns "hud" into the non-activating panel, places it and shows it. Main thread.
std::expected<void, std::string> configure_hud_window(platform::Shell& shell);

// Moves the HUD where it belongs when the primary monitor or its work area changed. Main thread.
void place_hud_again(platform::Shell& shell);

// Shrinks the main window to the primary monitor's work area when that is shorter, and centres it there. Main
// thread, before it is first shown.
void fit_main_window(platform::Shell& shell);

// Un-minimises, shows and focuses "main" (failures ignored), then activates the application. Main thread.
void show_main_window(platform::Shell& shell);

// Re-asserts the HUD panel every 2.5 s through the main thread, for the life of the process.
void start_overlay_maintenance(platform::Shell& shell, BackgroundThreads& threads);

// Builds the tray icon and its menu. Main thread.
std::expected<void, std::string> setup_tray(platform::Shell& shell);

}  // namespace sayvo
