#pragma once
// finish_recording: a released push-to-talk recording becomes typed text — hand-off of the session and capture,
// the too-short gate, recognition (the live stream, else the whole recording), the polish choice, insertion,
// usage accounting, events and the latency line. Runs off the main thread; recognition and polish run on
// blocking workers.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <functional>

#include "audio/microphone.h"
#include "core/json.h"
#include "platform/accessibility.h"
#include "platform/keyboard.h"
#include "store/account_store.h"
#include "store/history.h"

namespace sayvo::platform {
class Shell;
}

namespace sayvo::text {

constexpr std::size_t kFastShortMaxChars = 80;

struct RecordingSummary {
  std::uint64_t duration_ms = 0;
  std::uint64_t audio_ms = 0;
  std::optional<std::uint64_t> asr_ms;
  std::optional<std::uint64_t> polish_ms;
  std::optional<std::uint64_t> insert_ms;
  std::string text;
  std::optional<std::string> asr_error;
  std::optional<std::string> insert_error;
  std::optional<DictationOutcome> outcome;  // absent when nothing was said (a tap, silence)
};

// Too little audio after a hold this short is a tap, not a failure.
constexpr bool is_tap(std::uint64_t duration_ms) { return duration_ms <= 400; }

// Members in field order; absent optionals are left out.
OrderedJson to_json(const RecordingSummary& summary);

// What finishing a dictation uses.
// The insertion error when the keyboard focus moved between the key's release and the typing.
inline constexpr std::string_view kFocusMoved = "focus_changed";

struct Dictation {
  audio::Microphone& microphone;
  AccountStore& account;
  platform::Keyboard& keyboard;
  platform::Accessibility& accessibility;
  std::function<void()> on_recognition_failed;  // may be empty
  History* history = nullptr;                   // where dictations are kept; none: nowhere
};

// Fails only with "session lock poisoned", "audio lock poisoned", "store lock poisoned" or
// "transcription task failed: {}".
std::expected<RecordingSummary, std::string> finish_recording(platform::Shell& shell, const Dictation& dictation);

}  // namespace sayvo::text
