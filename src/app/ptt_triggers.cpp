#include "app/ptt_triggers.h"

#include <chrono>

#include "core/event_log.h"
#include "platform/shell.h"

namespace sayvo {
namespace {

constexpr std::chrono::milliseconds kAltPoll{20};
// Between modifier changes the monitor looks at the stop request this often.
constexpr std::chrono::milliseconds kQuietWait{200};

}  // namespace

// Where the backend hears modifier changes the monitor sleeps until one comes (or it must retry a press that
// found the capture not ready); elsewhere it polls.
bool PushToTalk::wait_for_next_look(bool retrying) {
  if (!retrying && input_.wait_for_modifier_change(kQuietWait))
    return threads_.sleep_unless_stopping(std::chrono::milliseconds(0));
  return threads_.sleep_unless_stopping(kAltPoll);
}

void PushToTalk::run_key_monitor(platform::Shell& shell) {
  bool held = false;
  bool retrying = false;
  while (wait_for_next_look(retrying)) {
    retrying = false;
    // Alt together with anything counts as held.
    if (!input_.alt_held()) {
      if (held) {
        log_event("ptt-stop via option polling");
        shell.emit("ptt-stop", nullptr);
      }
      held = false;
      continue;
    }
    if (held) continue;
    if (!microphone_.capture_ready()) {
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
