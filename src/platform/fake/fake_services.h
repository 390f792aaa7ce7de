/*
 * Bundles one fresh fake per platform service and turns them into the PlatformServices the
 * application takes, sharing ownership so a test keeps typed handles to the very objects the code
 * under test uses.
 */
#pragma once
// Every platform service as its deterministic fake, with typed handles for the test to script and inspect.

#include "platform/fake/fake_audio_host.h"
#include "platform/fake/fake_input.h"
#include "platform/fake/memory_credential_store.h"
#include "platform/fake/recording_opener.h"
#include "platform/platform_services.h"

namespace sayvo::platform {

struct FakeServices {
  std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  std::shared_ptr<FakeAudioHost> audio = std::make_shared<FakeAudioHost>();
  std::shared_ptr<FakeInputState> input = std::make_shared<FakeInputState>();
  std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
  std::shared_ptr<RecordingKeyboard> keyboard = std::make_shared<RecordingKeyboard>();

  // Each call builds a new PlatformServices over the same fakes, so scripting done before or after
  // the call is seen by the code under test.
  PlatformServices services() const {
    return PlatformServices{.credentials = credentials,
                            .opener = opener,
                            .audio = audio,
                            .input = input,
                            .accessibility = accessibility,
                            .keyboard = keyboard};
  }
};

}  // namespace sayvo::platform
