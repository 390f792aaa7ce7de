#include "app/ptt_triggers.h"

#include <chrono>

#include "app/app_state.h"
#include "core/event_log.h"
#include "audio/capture.h"
#include "platform/shell.h"

namespace sayvo {
namespace {

constexpr std::chrono::milliseconds kAltPoll{20};
// Between modifier changes the monitor looks at the stop request this often.
constexpr std::chrono::milliseconds kQuietWait{200};

// Where the backend hears modifier changes the monitor sleeps until one comes (or it must retry a press that
// found the capture not ready); elsewhere it polls.
bool wait_for_next_look(AppState& state, bool retrying) {
  if (!retrying && state.platform.input->wait_for_modifier_change(kQuietWait))
    return state.sleep_unless_stopping(std::chrono::milliseconds(0));
  return state.sleep_unless_stopping(kAltPoll);
}

void run_alt_key_monitor(platform::Shell& shell, AppState& state) {
  bool held = false;
  bool retrying = false;
  while (wait_for_next_look(state, retrying)) {
    retrying = false;
    // Alt together with anything counts as held.
    if (!state.platform.input->alt_held()) {
      if (held) {
        log_event("ptt-stop via option polling");
        shell.emit("ptt-stop", nullptr);
      }
      held = false;
      continue;
    }
    if (held) continue;
    if (!audio::audio_capture_ready(state)) {
      // Repeats every poll while the key stays down, until the capture is ready.
      shell.emit("audio-not-ready", nullptr);
      retrying = true;
      continue;
    }
    log_event("ptt-start via option polling");
    shell.emit("ptt-start", false);
    held = true;
  }
}

}  // namespace

void start_keyboard_monitor(platform::Shell& shell, AppState& state) {
  state.start_background_thread([&shell, &state] { run_alt_key_monitor(shell, state); });
}

void ensure_ptt_shortcuts(platform::Shell& shell, AppState& state) {
  if (!onboarding_done(state)) {
    log_event("ptt shortcuts deferred — onboarding incomplete");
    return;
  }
  bool expected = false;
  if (!state.ptt_registered.compare_exchange_strong(expected, true)) return;
  auto registered = shell.register_shortcuts({"Alt+Space", "Ctrl+Alt+Space"}, [&shell](platform::ShortcutState press) {
    if (press == platform::ShortcutState::pressed) {
      log_event("ptt-start via global shortcut");
      shell.emit("ptt-start", false);
    } else {
      log_event("ptt-stop via global shortcut");
      shell.emit("ptt-stop", nullptr);
    }
  });
  if (!registered) {
    // The Alt key keeps working; no retry in this run.
    log_event("failed to register push-to-talk shortcuts: " + registered.error());
    shell.emit("shortcut-error", registered.error());
  }
}

void register_trigger_commands(CommandTable& table) {
  table.add("is_primary_mouse_down", [](CommandContext& context, const CommandArgs&) -> CommandResult {
    return context.state.platform.input->primary_mouse_down();
  });
}

}  // namespace sayvo
