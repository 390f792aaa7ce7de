#include "platform/platform_services.h"

namespace sayvo::platform {

PlatformServices make_system_services() {
  return PlatformServices{
      .credentials = make_system_credential_store(),
      .opener = make_system_opener(),
      .audio = make_system_audio_host(),
  };
}

}  // namespace sayvo::platform
