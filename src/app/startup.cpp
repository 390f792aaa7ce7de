#include "app/startup.h"

#include <chrono>
#include <cstdlib>

#include "app/history_upkeep.h"
#include "app/page_access.h"
#include "app/windows.h"
#include "audio/monitor.h"
#include "core/event_log.h"
#include "core/http_client.h"
#include "core/worker_group.h"
#include "speech/temporary_recording.h"
#include "text/insert_gate.h"

namespace sayvo {
namespace {

constexpr std::chrono::seconds kQuitWait{2};

}  // namespace

void load_app_store(platform::Shell& shell, AppState& state) {
  std::optional<std::filesystem::path> directory = shell.config_dir();
  if (directory) state.account.load(*directory / "store.json");
  state.platform.input->set_trigger_key(state.account.snapshot().trigger_key);
  open_history(shell, state);
}

void start_dictation_when_onboarded(platform::Shell& shell, AppState& state) {
  bool onboarded = state.account.onboarding_done();
  audio::ensure_audio_monitor(shell, state.microphone, audio::MonitorStart::if_needed, onboarded);
  state.push_to_talk.ensure_shortcuts(shell, onboarded);
}

std::expected<void, std::string> setup_hook(platform::Shell& shell, AppState& state) {
  shell.set_activation_policy(platform::ActivationPolicy::accessory);
  // Loading the recogniser takes a moment: it happens while the windows come up.
  state.service.ensure_running();
  load_app_store(shell, state);
  if (auto hud = configure_hud_window(shell); !hud) return hud;
  if (auto tray = setup_tray(shell); !tray) return tray;
  if (!shell.tray_shown()) {
    // The main window below is the way back in; launching the app again shows it too.
    state.tray_missing.store(true);
    log_event("tray: no StatusNotifier host on this desktop; launching Sayvo again shows its window");
  }
  if (shell.window_exists("main")) shell.on_close_requested("main", [&shell] { (void)shell.hide_window("main"); });
  fit_main_window(shell);
  show_main_window(shell);
  state.push_to_talk.start_key_monitor(shell);
  start_overlay_maintenance(shell, state.threads);
  start_history_retries(shell, state);
  if (state.account.onboarding_done()) start_dictation_when_onboarded(shell, state);
  return {};
}

int run_application(AppState& state, const ShellFactory& make_shell) {
  log_event("Sayvo starting");
  speech::sweep_stale_recordings();  // a crash skips the guards that remove recordings
  platform::Accessibility& accessibility = *state.platform.accessibility;
  log_event("startup accessibility: " +
            text::display(text::insert_gate_status(accessibility), text::executable_path_display(accessibility)));
  // Commands answered off the UI thread use `state`: quitting waits for them before it goes.
  WorkerGroup workers;
  CommandTable commands = make_command_table([&workers](std::function<void()> work) {
    if (!workers.start(std::move(work))) log_event("a command came in while quitting; not run");
  });
  auto shell =
      make_shell([&state, &commands](platform::Shell& asking, std::string_view window, std::string_view command,
                                     const Json& arguments, platform::PageReply reply) {
        // An unknown command keeps its own answer; a known one must be on the window's list.
        if (auto allowed = page_may_call(window, command); !allowed && commands.contains(command)) {
          reply(std::unexpected(allowed.error()));
          return;
        }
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
  state.threads.stop();  // they use the shell, which goes next
  // A worker waiting on a service ends with its transfer; one that still runs after 2 s (typing a long text,
  // waiting on another application) would use what is destroyed next: the process ends here instead.
  abort_transfers();
  if (!workers.drain(kQuitWait)) {
    log_event("quitting while a command still runs");
    std::_Exit(status);
  }
  return status;
}

}  // namespace sayvo
