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

namespace {

constexpr std::chrono::seconds kDeviceAnswerLifetime{4};

}  // namespace

bool Microphone::usable() {
  if (signal_seen.load()) return true;
  auto answer = device_answer_.lock();
  if (answer.poisoned()) return platform::microphone_authorized(*host_);
  if (!answer->asked_at || MonotonicClock::now() - *answer->asked_at >= kDeviceAnswerLifetime) {
    // Asked under the lock, so pollers arriving together share one question; each wait on the server is bounded.
    // The answer's age counts from when it came.
    answer->usable = platform::microphone_authorized(*host_);
    answer->asked_at = MonotonicClock::now();
  }
  return answer->usable;
}

void Microphone::forget_device_answer() {
  auto answer = device_answer_.lock();
  if (!answer.poisoned()) answer->asked_at.reset();
}

}  // namespace sayvo::audio
