#pragma once
// What recognises the user's speech, asked of the recognition service: its engine, its languages, and whether it
// runs on this computer. Services that do not say keep the settings' own text.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace sayvo::service {

// The description address beside the transcription address ("…/asr-mix/transcribe?polish=fast" gives
// "…/asr-mix/recognizer"); nullopt when the transcription address does not end that way.
std::optional<std::string> recognizer_url(std::string_view transcribe_url);

// {"engine", "languages", "local"}, or null when the service does not describe itself (no such address, an
// error, an unexpected reply). Blocking, bounded by `timeout`.
Json recognizer_info(std::chrono::milliseconds timeout);

}  // namespace sayvo::service
