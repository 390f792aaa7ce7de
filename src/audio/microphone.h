#pragma once
// The always-open microphone and the recording taken from it: the capture buffer shared with the input
// callback, the recording session, and the monitor's flags.
//
// Lock order where locks nest: session, then capture.

#include <atomic>
#include <memory>
#include <optional>

#include "audio/capture_state.h"
#include "core/background_threads.h"
#include "core/clock.h"
#include "core/mutex.h"
#include "platform/audio_host.h"

namespace sayvo::audio {

struct SessionState {
  std::optional<MonotonicClock::time_point> started_at;
  bool recording = false;
};

class Microphone {
 public:
  Microphone(std::shared_ptr<platform::AudioHost> host, BackgroundThreads& threads)
      : host_(std::move(host)), threads_(threads) {}

  platform::AudioHost& host() { return *host_; }
  // The monitor thread runs among these, so that shutting down stops it.
  BackgroundThreads& threads() { return threads_; }

  // The stream plays and at least one block has arrived.
  bool capture_ready();
  bool recording_now();
  // Input has been heard, or the default device can be opened. The sound server's answer is kept a few seconds:
  // the permission screens ask every 1.5 s.
  bool usable();
  // The next usable() asks the sound server again.
  void forget_device_answer();

  // Shared with the input callbacks, which may outlive a monitor run.
  std::shared_ptr<Mutex<CaptureState>> capture = std::make_shared<Mutex<CaptureState>>();
  Mutex<SessionState> session;
  std::atomic<bool> monitor_started{false};    // compare-and-swap from false admits exactly one starter
  std::atomic<bool> stream_live{false};        // the input stream is running
  std::atomic<bool> signal_seen{false};        // the running stream has delivered non-silent input
  std::atomic<bool> rebuild_requested{false};  // the monitor is asked to open its stream again
  std::atomic<bool> stream_failed{false};      // the stream reported a failure: it is rebuilt
  std::atomic<bool> source_changed{false};     // the user picked another default microphone: it is opened
  // When a failed monitor run may be started again by a dictation attempt (ticks of MonotonicClock); 0: no run
  // has failed.
  std::atomic<MonotonicClock::rep> retry_after{0};

 private:
  struct DeviceAnswer {
    std::optional<MonotonicClock::time_point> asked_at;
    bool usable = false;
  };

  std::shared_ptr<platform::AudioHost> host_;
  Mutex<DeviceAnswer> device_answer_;
  BackgroundThreads& threads_;
};

}  // namespace sayvo::audio
