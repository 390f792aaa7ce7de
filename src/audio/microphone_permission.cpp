#include "audio/microphone_permission.h"

#include "audio/microphone.h"
#include "audio/monitor.h"

namespace sayvo::platform {

// One question to the sound server: the input format exists only when a default input device does.
bool microphone_authorized(AudioHost& host) { return host.default_input_config().has_value(); }

}  // namespace sayvo::platform

namespace sayvo::audio {

bool prepare_microphone_access(platform::Shell& shell, Microphone& microphone) {
  bool expected = false;
  if (microphone.monitor_started.compare_exchange_strong(expected, true)) start_audio_monitor(shell, microphone);
  if (microphone.stream_live.load() && !microphone.signal_seen.load()) microphone.rebuild_requested.store(true);
  microphone.forget_device_answer();  // the user asked: a fresh answer
  return microphone.usable();
}

}  // namespace sayvo::audio
