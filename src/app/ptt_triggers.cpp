#include "app/ptt_triggers.h"

#include <chrono>

#include "audio/monitor.h"
#include "core/event_log.h"
#include "platform/shell.h"

namespace sayvo {
namespace {

constexpr std::chrono::milliseconds kAltPoll{20};
// Between modifier changes the monitor looks at the stop request this often.
constexpr std::chrono::milliseconds kQuietWait{200};

}  // namespace

// Where the backend hears modifier changes the monitor sleeps until one comes; it polls while a hold runs (a
// chord shows only as another key or button), while it retries a press that found the capture not ready, and
// where the backend cannot hear changes.
bool PushToTalk::wait_for_next_look(bool polling) {
  if (!polling && input_.wait_for_modifier_change(kQuietWait))
    return threads_.sleep_unless_stopping(std::chrono::milliseconds(0));
  return threads_.sleep_unless_stopping(kAltPoll);
}

void PushToTalk::run_key_monitor(platform::Shell& shell) {
  // chord: Alt went with another key or a button; nothing more until it is let go.
  enum class Hold { none, recording, chord } hold = Hold::none;
  bool retrying = false;
  while (wait_for_next_look(retrying || hold == Hold::recording)) {
    retrying = false;
    // The key together with other modifiers counts as held.
    if (!input_.trigger_held()) {
      if (hold == Hold::recording) {
        log_event("ptt-stop via option polling");
        shell.emit("ptt-stop", nullptr);
      }
      hold = Hold::none;
      continue;
    }
    if (hold == Hold::chord) continue;
    if (input_.other_input_down()) {
      if (hold == Hold::recording) {
        log_event("ptt-cancel via option polling: Alt is part of a chord");
        shell.emit("ptt-cancel", nullptr);
      }
      hold = Hold::chord;
      continue;
    }
    if (hold == Hold::recording) continue;
    if (!microphone_.capture_ready()) {
      // Repeats every poll while the key stays down, until the capture is ready.
      shell.emit("audio-not-ready", nullptr);
      audio::restart_failed_audio_monitor(shell, microphone_);
      retrying = true;
      continue;
    }
    log_event("ptt-start via option polling");
    shell.emit("ptt-start", false);
    input_.mask_lone_alt();
    hold = Hold::recording;
  }
}

void PushToTalk::start_key_monitor(platform::Shell& shell) {
  threads_.start([this, &shell] { run_key_monitor(shell); });
}

void PushToTalk::ensure_shortcuts(platform::Shell& shell, bool onboarding_complete) {
  if (!onboarding_complete) {
    log_event("ptt shortcuts deferred — onboarding incomplete");
    return;
  }
  bool expected = false;
  if (!shortcuts_registered_.compare_exchange_strong(expected, true)) return;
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

}  // namespace sayvo
