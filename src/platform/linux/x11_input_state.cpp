// Alt and the primary mouse button, read from the X server on a connection of this backend's own.

#include <X11/XKBlib.h>

#include "platform/linux/x11_backends.h"
#include "platform/linux/x11_display.h"

namespace sayvo::platform {
namespace {

constexpr unsigned kNumLockMask = Mod2Mask;

class X11InputState final : public InputState {
 public:
  bool alt_held() override {
    std::lock_guard lock(display_.mutex());
    if (display_.get() == nullptr) return false;
    XkbStateRec state{};
    if (XkbGetState(display_.get(), XkbUseCoreKbd, &state) != Success) return false;
    return ((state.mods & ~kNumLockMask) & Mod1Mask) != 0;
  }

  bool primary_mouse_down() override {
    std::lock_guard lock(display_.mutex());
    if (display_.get() == nullptr) return false;
    Window root, child;
    int root_x, root_y, x, y;
    unsigned mask = 0;
    XQueryPointer(display_.get(), DefaultRootWindow(display_.get()), &root, &child, &root_x, &root_y, &x, &y, &mask);
    return (mask & Button1Mask) != 0;
  }

 private:
  X11Display display_;
};

}  // namespace

std::shared_ptr<InputState> make_x11_input_state() { return std::make_shared<X11InputState>(); }

}  // namespace sayvo::platform
