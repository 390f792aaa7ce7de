/*
 * Assembles the Linux platform services from their system backends. Typing goes through XTest when
 * a display opens; otherwise a text sink takes its place.
 */
#include "platform/headless/text_sink_keyboard.h"
#include "platform/linux/x11_backends.h"
#include "platform/platform_services.h"

namespace sayvo::platform {

PlatformServices make_system_services() {
  std::shared_ptr<Keyboard> keyboard = make_xtest_keyboard();
  if (!keyboard) keyboard = std::make_shared<TextSinkKeyboard>();  // no display: keep what would be typed
  return PlatformServices{
      .credentials = make_system_credential_store(),
      .opener = make_system_opener(),
      .audio = make_system_audio_host(),
      .input = make_x11_input_state(),
      .accessibility = make_atspi_accessibility(),
      .keyboard = keyboard,
  };
}

}  // namespace sayvo::platform
