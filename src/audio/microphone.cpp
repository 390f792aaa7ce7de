#include "audio/microphone.h"

#include "audio/microphone_permission.h"

namespace sayvo::audio {

bool Microphone::capture_ready() {
  if (!stream_live.load()) return false;
  auto guard = capture->lock();
  return !guard.poisoned() && guard->sample_rate != 0;
}

bool Microphone::recording_now() {
  auto guard = session.lock();
  return !guard.poisoned() && guard->recording;
}

bool Microphone::usable() { return signal_seen.load() || platform::microphone_authorized(*host_); }

}  // namespace sayvo::audio
