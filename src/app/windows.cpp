/*
 * Computes and applies the placement of the HUD and the main window from monitor geometry in
 * physical pixels. It also builds the tray menu and a background loop that keeps the HUD panel in
 * place. The pure helpers usable_area, hud_position and main_window_geometry do the arithmetic.
 * The shell-facing functions read the current window state, call those helpers and apply the
 * result, mostly ignoring shell errors.
 */
#include "app/windows.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/embedded_files.h"

namespace sayvo {
namespace {

constexpr double kHudWidth = 200;
constexpr double kHudHeight = 180;
constexpr double kMainWidth = 460;
constexpr double kMainMinHeight = 360;
constexpr double kMainMaxHeight = 900;
constexpr std::chrono::milliseconds kOverlayInterval{2500};

// Rounds and then clamps into the target range before casting, so negative or huge values saturate
// instead of overflowing; for example, -3.6 gives 0.
std::uint32_t to_u32(double value) {
  return static_cast<std::uint32_t>(std::clamp(std::round(value), 0.0, 4294967295.0));
}

std::int32_t to_i32(double value) {
  return static_cast<std::int32_t>(std::clamp(std::round(value), -2147483648.0, 2147483647.0));
}

}  // namespace

// A work area with zero width or height counts as unknown, and the whole monitor is used instead.
platform::PhysicalRectangle usable_area(const platform::MonitorGeometry& monitor) {
  if (monitor.work_area.size.width > 0 && monitor.work_area.size.height > 0) return monitor.work_area;
  return {monitor.position, monitor.size};
}

platform::PhysicalPosition hud_position(const platform::MonitorGeometry& monitor) {
  const platform::PhysicalRectangle area = usable_area(monitor);
  const auto width = static_cast<std::int64_t>(std::round(kHudWidth * monitor.scale_factor));
  const auto height = static_cast<std::int64_t>(std::round(kHudHeight * monitor.scale_factor));
  // The HUD is centred horizontally and sits flush with the bottom of the usable area. Example: an
  // area at (0,0) sized 1920×1080 with scale 2 gives a 400×360 HUD, so x = 760 and y = 720.
  const std::int64_t x = area.position.x + (static_cast<std::int64_t>(area.size.width) - width) / 2;
  const std::int64_t y = area.position.y + static_cast<std::int64_t>(area.size.height) - height;
  return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

WindowGeometry main_window_geometry(double height, double scale, std::optional<platform::PhysicalPosition> position,
                                    std::optional<platform::PhysicalSize> size,
                                    std::optional<platform::PhysicalRectangle> work_area) {
  WindowGeometry geometry;
  // Example: height 1000 at scale 2 clamps to 900 and becomes 1800. A work area 1400 high cuts
  // that to 1400, and the width becomes 920.
  double new_height = std::clamp(height, kMainMinHeight, kMainMaxHeight) * scale;
  // A short screen wins over the minimum: the page scrolls.
  if (work_area && work_area->size.height > 0) new_height = std::min(new_height, double(work_area->size.height));
  const double new_width = kMainWidth * scale;
  geometry.size = {to_u32(new_width), to_u32(new_height)};
  // Example: an old position (100,100) and size 920×1000 with a new size of 920×1400 keep x at 100
  // and give y = 500 + 100 − 700 = −100. The clamp below then moves y to a work area top of 0.
  if (position && size) {
    // Keep the centre where it was.
    geometry.position =
        platform::PhysicalPosition{to_i32(size->width * 0.5 + position->x - geometry.size.width * 0.5),
                                   to_i32(size->height * 0.5 + position->y - geometry.size.height * 0.5)};
  } else if (work_area) {
    geometry.position = platform::PhysicalPosition{
        to_i32(work_area->position.x + (work_area->size.width * 0.5) - geometry.size.width * 0.5),
        to_i32(work_area->position.y + (work_area->size.height * 0.5) - geometry.size.height * 0.5)};
  }
  if (geometry.position && work_area && work_area->size.height > 0) {
    // Never past the work area's edges, so no part of the card hides under a panel or off the screen.
    const double left = work_area->position.x, top = work_area->position.y;
    // right and bottom are the last positions where the window still fits. Because max is applied
    // after min, the left and top edges win when the window is larger than the area.
    const double right = left + work_area->size.width - geometry.size.width;
    const double bottom = top + work_area->size.height - geometry.size.height;
    geometry.position->x = to_i32(std::max(left, std::min<double>(geometry.position->x, right)));
    geometry.position->y = to_i32(std::max(top, std::min<double>(geometry.position->y, bottom)));
  }
  return geometry;
}

std::expected<void, std::string> configure_hud_window(platform::Shell& shell) {
  if (!shell.window_exists("hud")) return {};
  if (auto panel = shell.apply_hud_panel("hud"); !panel) return panel;
  if (std::optional<platform::MonitorGeometry> monitor = shell.primary_monitor())
    if (auto moved = shell.set_position("hud", hud_position(*monitor)); !moved) return moved;
  return shell.show_window("hud");
}

void place_hud_again(platform::Shell& shell) {
  if (!shell.window_exists("hud")) return;
  std::optional<platform::MonitorGeometry> monitor = shell.primary_monitor();
  if (!monitor) return;
  platform::PhysicalPosition wanted = hud_position(*monitor);
  auto now = shell.outer_position("hud");
  // Moves the HUD only when its position differs or cannot be read, so the periodic pass makes no
  // needless moves.
  if (!now || now->x != wanted.x || now->y != wanted.y) (void)shell.set_position("hud", wanted);
}

void fit_main_window(platform::Shell& shell) {
  if (!shell.window_exists("main")) return;
  std::optional<platform::MonitorGeometry> monitor = shell.primary_monitor();
  if (!monitor) return;
  auto size = shell.outer_size("main");
  if (!size) return;
  const double scale = monitor->scale_factor > 0 ? monitor->scale_factor : 1.0;
  // The current height is converted back to logical units, so it is clamped again to 360–900 and
  // to the work area. No position or size is passed, so the window is re-centred on the primary
  // monitor's usable area.
  WindowGeometry geometry =
      main_window_geometry(size->height / scale, scale, std::nullopt, std::nullopt, usable_area(*monitor));
  if (geometry.size.height != size->height || geometry.size.width != size->width)
    (void)shell.set_size("main", geometry.size);
  if (geometry.position) (void)shell.set_position("main", *geometry.position);
}

// Activation is queued on the main thread even when there is no main window.
void show_main_window(platform::Shell& shell) {
  if (shell.window_exists("main")) {
    (void)shell.unminimize_window("main");
    (void)shell.show_window("main");
    (void)shell.focus_window("main");
  }
  (void)shell.run_on_main_thread([&shell] { shell.activate_app(); });
}

void start_overlay_maintenance(platform::Shell& shell, BackgroundThreads& threads) {
  threads.start([&shell, &threads] {
    // Wakes every 2.5 s until the threads are stopped. While the HUD exists, each pass hands the
    // panel work to the main thread.
    while (threads.sleep_unless_stopping(kOverlayInterval)) {
      if (!shell.window_exists("hud")) continue;
      // The panel routine ends by ordering the HUD to the front: a hidden HUD comes back. A panel that appeared
      // or a monitor that changed moves it.
      (void)shell.run_on_main_thread([&shell] {
        (void)shell.apply_hud_panel("hud");
        place_hud_again(shell);
      });
    }
  });
}

std::expected<void, std::string> setup_tray(platform::Shell& shell) {
  platform::TrayDefinition tray;
  tray.icon_png = platform::embedded_file("sayvo-tray.png").value_or("");
  tray.tooltip = "Sayvo";
  // The entry with an empty id matches neither branch of on_menu, so choosing it does nothing.
  tray.menu = {{"open", "Open Sayvo"}, {"", ""}, {"quit", "Quit Sayvo"}};
  tray.on_menu = [&shell](const std::string& id) {
    if (id == "quit")
      shell.exit(0);
    else if (id == "open")
      show_main_window(shell);
  };
  tray.on_activate = [&shell] { show_main_window(shell); };
  return shell.create_tray(std::move(tray));
}

}  // namespace sayvo
