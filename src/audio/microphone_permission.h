#pragma once
// Whether the microphone is usable, starting the monitor (and rebuilding a silent stream) from the onboarding
// page, and opening the system's sound settings.
//
// Linux has no per-application microphone grant outside sandboxes: "authorised" means the default input device
// exists and its configuration can be read, and the settings are the desktop's sound settings.

#include "app/command_table.h"
#include "platform/audio_host.h"

namespace sayvo::platform {
bool microphone_authorized(AudioHost& host);
}

namespace sayvo::audio {

void register_microphone_commands(CommandTable& table);

}  // namespace sayvo::audio
