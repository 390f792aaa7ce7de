#pragma once
// Whether the microphone is usable, starting the monitor (and rebuilding a silent stream) from the onboarding
// page.
//
// Linux has no per-application microphone grant outside sandboxes: "authorised" means the default input device
// exists and its configuration can be read, and the settings are the desktop's sound settings.

#include "platform/audio_host.h"

namespace sayvo::platform {
class Shell;
bool microphone_authorized(AudioHost& host);
}  // namespace sayvo::platform

namespace sayvo::audio {
class Microphone;

// Starts the monitor if it has not started (onboarding asks before it is complete) and has a stream that has
// produced only silence rebuilt, as it may predate the permission. Answers whether the microphone is usable.
bool prepare_microphone_access(platform::Shell& shell, Microphone& microphone);

}  // namespace sayvo::audio
