#include "app/startup.h"

#include "core/event_log.h"
#include "app/ptt_triggers.h"
#include "app/windows.h"
#include "audio/monitor.h"
#include "text/insert_gate.h"

namespace sayvo {

void load_app_store(platform::Shell& shell, AppState& state) {
  std::optional<std::filesystem::path> directory = shell.config_dir();
  if (!directory) return;
  std::filesystem::path path = *directory / "store.json";
  LoadedStore loaded = load_store(path, *state.platform.credentials);
  state.store_writer->set_move_aside_on_first_save(loaded.file_rejected);
  {
    auto store_path = state.store_path->lock();
    if (!store_path.poisoned()) *store_path = path;
  }
  state.polish_enabled->store(loaded.store.polish.value_or(true));
  auto store = state.store->lock();
  if (!store.poisoned()) *store = std::move(loaded.store);
}

std::expected<void, std::string> setup_hook(platform::Shell& shell, AppState& state) {
  shell.set_activation_policy(platform::ActivationPolicy::accessory);
  // Loading the recogniser takes a moment: it happens while the windows come up.
  if (state.builtin_service) state.builtin_service->ensure_running_in_background();
  load_app_store(shell, state);
  if (auto hud = configure_hud_window(shell); !hud) return hud;
  if (auto tray = setup_tray(shell); !tray) return tray;
  if (shell.window_exists("main"))
    shell.on_close_requested("main", [&shell] { (void)shell.hide_window("main"); });
  show_main_window(shell);
  start_keyboard_monitor(shell, state);
  start_overlay_maintenance(shell, state);
  if (onboarding_done(state)) {
    audio::ensure_audio_monitor(shell, state, audio::MonitorStart::if_needed);
    ensure_ptt_shortcuts(shell, state);
  }
  return {};
}

int run_application(AppState& state, const ShellFactory& make_shell) {
  log_event("Sayvo starting");
  platform::Accessibility& accessibility = *state.platform.accessibility;
  log_event("startup accessibility: " +
            text::display(text::insert_gate_status(accessibility), text::executable_path_display(accessibility)));
  CommandTable commands = make_command_table();
  auto shell = make_shell([&state, &commands](platform::Shell& asking, std::string_view command, const Json& arguments,
                                               platform::PageReply reply) {
    commands.dispatch({asking, state}, command, arguments, std::move(reply));
  });
  if (!shell) {
    log_event("error while building Sayvo desktop app: " + shell.error());
    return 1;
  }
  platform::Shell& running = **shell;
  int status = running.run([&running, &state]() -> std::expected<void, std::string> {
    auto setup = setup_hook(running, state);
    if (!setup) log_event("Sayvo could not start: " + setup.error());
    return setup;
  });
  state.stop_background_threads();  // they use the shell, which goes next
  return status;
}

}  // namespace sayvo
