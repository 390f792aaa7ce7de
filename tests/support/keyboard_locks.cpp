#include "support/keyboard_locks.h"

#include <X11/XKBlib.h>

namespace sayvo::testing {

void lock_keyboard(KeyboardLocks locks) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(locks.group));
  XkbLockModifiers(display, XkbUseCoreKbd, LockMask, locks.caps ? LockMask : 0);
  XSync(display, False);
  XCloseDisplay(display);
}

KeyboardLocks keyboard_locks() {
  KeyboardLocks locks;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return locks;
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) {
    locks.group = state.locked_group;
    locks.caps = (state.locked_mods & LockMask) != 0;
  }
  XCloseDisplay(display);
  return locks;
}

}  // namespace sayvo::testing
