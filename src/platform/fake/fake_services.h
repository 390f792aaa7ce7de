#pragma once
// Every platform service as its deterministic fake, with typed handles for the test to script and inspect.

#include "platform/fake/fake_audio_host.h"
#include "platform/fake/memory_credential_store.h"
#include "platform/fake/recording_opener.h"
#include "platform/platform_services.h"

namespace sayvo::platform {

struct FakeServices {
  std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  std::shared_ptr<FakeAudioHost> audio = std::make_shared<FakeAudioHost>();

  PlatformServices services() const {
    return PlatformServices{.credentials = credentials, .opener = opener, .audio = audio};
  }
};

}  // namespace sayvo::platform
