#pragma once
// The Linux backends of the input seams.

#include <memory>

#include "platform/accessibility.h"
#include "platform/input_state.h"
#include "platform/keyboard.h"

namespace sayvo::platform {

std::shared_ptr<InputState> make_x11_input_state();
// nullptr when no display can be opened.
std::shared_ptr<Keyboard> make_xtest_keyboard();
std::shared_ptr<Accessibility> make_atspi_accessibility();

}  // namespace sayvo::platform
