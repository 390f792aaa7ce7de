#include "audio/microphone_permission.h"

#include "audio/microphone.h"
#include "audio/monitor.h"

namespace sayvo::platform {

bool microphone_authorized(AudioHost& host) {
  auto device = host.default_input_device();
  return device && device->has_value() && host.default_input_config().has_value();
}

}  // namespace sayvo::platform

namespace sayvo::audio {

bool prepare_microphone_access(platform::Shell& shell, Microphone& microphone) {
  bool expected = false;
  if (microphone.monitor_started.compare_exchange_strong(expected, true)) start_audio_monitor(shell, microphone);
  if (microphone.stream_live.load() && !microphone.signal_seen.load()) microphone.rebuild_requested.store(true);
  return microphone.usable();
}

}  // namespace sayvo::audio
