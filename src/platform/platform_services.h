#pragma once
// The OS services the portable code uses, one interface each. main() fills it with the Linux backends,
// tests with fakes; AppState carries it so commands and threads reach the same backends.

#include <memory>

#include "platform/accessibility.h"
#include "platform/audio_host.h"
#include "platform/credential_store.h"
#include "platform/input_state.h"
#include "platform/keyboard.h"
#include "platform/opener.h"

namespace sayvo::platform {

struct PlatformServices {
  std::shared_ptr<CredentialStore> credentials;
  std::shared_ptr<Opener> opener;
  std::shared_ptr<AudioHost> audio;
  std::shared_ptr<InputState> input;
  std::shared_ptr<Accessibility> accessibility;
  std::shared_ptr<Keyboard> keyboard;
};

// The real backends of this OS.
PlatformServices make_system_services();

}  // namespace sayvo::platform
