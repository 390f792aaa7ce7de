#pragma once
// The keyboard's locked layout group and Caps Lock on the test's display, set and read through XKB (kept out
// of the test files: X11's macros clash with googletest's names).

namespace sayvo::testing {

struct KeyboardLocks {
  int group = 0;
  bool caps = false;
};

void lock_keyboard(KeyboardLocks locks);
KeyboardLocks keyboard_locks();

// Keycodes with no symbol at all: the spare ones a typist may borrow.
int empty_keycodes();

}  // namespace sayvo::testing
