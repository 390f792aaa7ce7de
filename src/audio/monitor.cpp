#include "audio/monitor.h"

#include "app/app_state.h"
#include "app/event_log.h"

namespace sayvo::audio {

void ensure_audio_monitor(platform::Shell&, AppState& state, MonitorStart start) {
  if (start == MonitorStart::if_needed && !onboarding_done(state)) {
    log_event("audio monitor deferred — onboarding incomplete");
    return;
  }
  // The microphone stream itself arrives with the audio subsystem.
}

}  // namespace sayvo::audio
