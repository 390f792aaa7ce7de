#include "app/windows.h"

#include "platform/shell.h"

namespace sayvo {

std::expected<void, std::string> configure_hud_window(platform::Shell&) {
  // The HUD panel arrives with the desktop shell.
  return {};
}

void show_main_window(platform::Shell& shell) {
  if (shell.window_exists("main")) {
    (void)shell.unminimize_window("main");
    (void)shell.show_window("main");
    (void)shell.focus_window("main");
  }
  (void)shell.run_on_main_thread([&shell] { shell.activate_app(); });
}

void start_overlay_maintenance(platform::Shell&) {
  // The maintenance thread arrives with the desktop shell.
}

std::expected<void, std::string> setup_tray(platform::Shell&) {
  // The tray arrives with the desktop shell.
  return {};
}

}  // namespace sayvo
