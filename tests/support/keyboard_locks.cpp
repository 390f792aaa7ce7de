/*
 * Each function opens its own connection to the default X display, makes XKB requests on the core
 * keyboard, and closes it again. When no display opens, they do nothing, return the default locks,
 * or return -1.
 */
#include "support/keyboard_locks.h"

#include <X11/XKBlib.h>

namespace sayvo::testing {

void lock_keyboard(KeyboardLocks locks) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(locks.group));
  // The mask limits the change to Caps Lock, so other locked modifiers keep their state.
  XkbLockModifiers(display, XkbUseCoreKbd, LockMask, locks.caps ? LockMask : 0);
  // XSync waits until the server has handled both requests, so a later keyboard_locks sees the new
  // state.
  XSync(display, False);
  XCloseDisplay(display);
}

KeyboardLocks keyboard_locks() {
  KeyboardLocks locks;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return locks;
  XkbStateRec state{};
  // On failure the defaults, group 0 and Caps off, are returned.
  if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) {
    locks.group = state.locked_group;
    locks.caps = (state.locked_mods & LockMask) != 0;
  }
  XCloseDisplay(display);
  return locks;
}

int empty_keycodes() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return -1;
  int min_code = 0, max_code = 0, per_code = 0;
  XDisplayKeycodes(display, &min_code, &max_code);
  KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
  int empty = 0;
  // The mapping is per_code symbols per keycode, row by row; a keycode counts only if every level
  // is NoSymbol. A null mapping gives 0.
  for (int code = 0; syms != nullptr && code <= max_code - min_code; ++code) {
    bool none = true;
    for (int level = 0; level < per_code; ++level) none &= syms[code * per_code + level] == NoSymbol;
    empty += none ? 1 : 0;
  }
  if (syms != nullptr) XFree(syms);
  XCloseDisplay(display);
  return empty;
}

}  // namespace sayvo::testing
