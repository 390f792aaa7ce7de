#pragma once
// Push-to-talk triggers: the Alt-key monitor thread (Alt plays the Option key's role) and the global shortcuts
// Alt+Space and Ctrl+Alt+Space. They only announce "ptt-start" / "ptt-stop" (and "ptt-cancel" when a held Alt
// turns out to be part of a chord); the HUD page starts, finishes and cancels recordings.

#include <atomic>

#include "audio/microphone.h"
#include "core/background_threads.h"
#include "platform/input_state.h"

namespace sayvo {
namespace platform {
class Shell;
}

class PushToTalk {
 public:
  PushToTalk(platform::InputState& input, audio::Microphone& microphone, BackgroundThreads& threads)
      : input_(input), microphone_(microphone), threads_(threads) {}

  // Starts the detached Alt-key monitor thread. Main thread, returns at once.
  void start_key_monitor(platform::Shell& shell);

  // Registers the shortcuts once per process. Main thread. Deferred with a log line while onboarding is
  // incomplete.
  void ensure_shortcuts(platform::Shell& shell, bool onboarding_complete);

 private:
  void run_key_monitor(platform::Shell& shell);
  bool wait_for_next_look(bool polling);

  platform::InputState& input_;
  audio::Microphone& microphone_;
  BackgroundThreads& threads_;
  std::atomic<bool> shortcuts_registered_{false};  // compare-and-swap admits exactly one registration
};

}  // namespace sayvo
