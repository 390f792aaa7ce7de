#include "app/ptt_triggers.h"

#include "app/app_state.h"
#include "app/event_log.h"

namespace sayvo {

void start_keyboard_monitor(platform::Shell&, AppState&) {
  // The key monitor arrives with the push-to-talk triggers.
}

void ensure_ptt_shortcuts(platform::Shell&, AppState& state) {
  if (!onboarding_done(state)) {
    log_event("ptt shortcuts deferred — onboarding incomplete");
    return;
  }
  // Registration arrives with the push-to-talk triggers.
}

}  // namespace sayvo
