#pragma once
// The keyboard layout as the X server applies it now: the active group (the "ru" of "us,ru"), the character each
// key gives at each level of that group, and the modifiers that select the level. Typing looks characters up
// here, so that "," is typed with the key that gives "," in the active group, not the one that gives it in "us".

#include <X11/XKBlib.h>

#include <map>
#include <optional>
#include <vector>

namespace sayvo::platform {

struct KeyStroke {
  KeyCode code = 0;
  unsigned modifiers = 0;  // ShiftMask and/or the level-three modifier, pressed around the key
};

class ActiveLayout {
 public:
  static ActiveLayout read(Display* display);

  std::optional<KeyStroke> find(char32_t c) const;
  // Keycodes with no symbol in any group: free to lend to a character no key gives.
  const std::vector<KeyCode>& spare() const { return spare_; }
  // The key that sets each single modifier bit while held (Shift_L for ShiftMask, ISO_Level3_Shift for Mod5 …).
  std::optional<KeyCode> modifier_key(unsigned modifier) const;
  bool caps_locked() const { return caps_locked_; }

 private:
  std::map<char32_t, KeyStroke> strokes_;
  std::map<unsigned, KeyCode> modifier_keys_;
  std::vector<KeyCode> spare_;
  bool caps_locked_ = false;
};

}  // namespace sayvo::platform
