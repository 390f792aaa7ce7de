// Typing any text with XTest, whatever the keyboard layout.
//
// Characters the layout already has are typed with their key (plus Shift where needed). The others are mapped
// onto spare keycodes, least recently used first, because a client translates a keycode with the keymap as it
// is when it processes the event: remapping one keycode for every character races and garbles text. Events are
// paced at about 2 ms per character and the spare keycodes are restored 50 ms after the last key. Modifiers
// still held (the Alt of push-to-talk) are released first, or every character would arrive as Alt+key.

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "core/unicode.h"
#include "platform/linux/x11_backends.h"
#include "platform/linux/x11_display.h"

namespace sayvo::platform {
namespace {

using namespace std::chrono_literals;
constexpr auto kKeyPace = 2ms;
constexpr auto kRestoreDelay = 60ms;

KeySym keysym_for(char32_t c) {
  if (c == U'\n' || c == U'\r') return XK_Return;
  if (c == U'\t') return XK_Tab;
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<KeySym>(c);
  return static_cast<KeySym>(0x01000000 | c);
}

class XTestKeyboard final : public Keyboard {
 public:
  bool usable() {
    int event, error, major, minor;
    return display_.get() != nullptr && XTestQueryExtension(display_.get(), &event, &error, &major, &minor);
  }

  std::string name() const override { return "xtest"; }

  std::expected<void, std::string> type_text(const std::string& text) override {
    std::lock_guard lock(display_.mutex());
    Display* display = display_.get();
    if (display == nullptr) return std::unexpected("failed to create keyboard event");
    release_held_modifiers(display);
    Keymap keymap = read_keymap(display);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);

    std::map<KeySym, KeyCode> borrowed;                // spare keycode given to a keysym in this text
    std::vector<KeyCode> least_recent = keymap.spare;  // front: the next to reuse
    for (char32_t c : unicode::to_utf32(text)) {
      KeySym sym = keysym_for(c);
      KeyCode code = 0;
      bool with_shift = false;
      if (auto found = keymap.find(sym)) {
        code = found->first;
        with_shift = found->second;
      } else if (auto it = borrowed.find(sym); it != borrowed.end()) {
        code = it->second;
      } else {
        if (least_recent.empty()) return std::unexpected("failed to create keyboard event");
        code = least_recent.front();
        for (auto entry = borrowed.begin(); entry != borrowed.end(); ++entry)
          if (entry->second == code) {
            borrowed.erase(entry);
            break;
          }
        KeySym both_levels[2] = {sym, sym};
        XChangeKeyboardMapping(display, code, 2, both_levels, 1);
        XSync(display, False);
        borrowed[sym] = code;
      }
      // Least recently used first: a keycode is remapped only long after its last event was handled.
      if (auto it = std::find(least_recent.begin(), least_recent.end(), code); it != least_recent.end()) {
        least_recent.erase(it);
        least_recent.push_back(code);
      }
      if (with_shift) XTestFakeKeyEvent(display, shift, True, CurrentTime);
      XTestFakeKeyEvent(display, code, True, CurrentTime);
      XTestFakeKeyEvent(display, code, False, CurrentTime);
      if (with_shift) XTestFakeKeyEvent(display, shift, False, CurrentTime);
      XFlush(display);
      std::this_thread::sleep_for(kKeyPace);
    }
    XSync(display, False);
    if (!borrowed.empty()) {
      std::this_thread::sleep_for(kRestoreDelay);
      KeySym none[2] = {NoSymbol, NoSymbol};
      for (const auto& [sym, code] : borrowed) XChangeKeyboardMapping(display, code, 2, none, 1);
      XSync(display, False);
    }
    return {};
  }

 private:
  struct Keymap {
    int min_keycode = 0;
    int per_keycode = 0;
    std::vector<KeySym> syms;
    std::vector<KeyCode> spare;

    // The keycode whose first or second level (Shift) produces `sym`.
    std::optional<std::pair<KeyCode, bool>> find(KeySym sym) const {
      if (per_keycode == 0) return std::nullopt;
      std::size_t count = syms.size() / static_cast<std::size_t>(per_keycode);
      for (int level = 0; level < std::min(per_keycode, 2); ++level)
        for (std::size_t i = 0; i < count; ++i)
          if (syms[i * per_keycode + level] == sym) return std::pair{static_cast<KeyCode>(min_keycode + i), level == 1};
      return std::nullopt;
    }
  };

  static Keymap read_keymap(Display* display) {
    Keymap keymap;
    int max_keycode = 0;
    XDisplayKeycodes(display, &keymap.min_keycode, &max_keycode);
    int count = max_keycode - keymap.min_keycode + 1;
    KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(keymap.min_keycode), count, &keymap.per_keycode);
    if (syms == nullptr) return keymap;
    keymap.syms.assign(syms, syms + count * keymap.per_keycode);
    XFree(syms);
    for (int i = 0; i < count; ++i) {
      bool empty = true;
      for (int level = 0; level < keymap.per_keycode; ++level)
        empty &= keymap.syms[i * keymap.per_keycode + level] == NoSymbol;
      if (empty) keymap.spare.push_back(static_cast<KeyCode>(keymap.min_keycode + i));
    }
    return keymap;
  }

  static void release_held_modifiers(Display* display) {
    char keys[32];
    XQueryKeymap(display, keys);
    XModifierKeymap* modifiers = XGetModifierMapping(display);
    if (modifiers == nullptr) return;
    for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) {
      KeyCode code = modifiers->modifiermap[i];
      if (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0) XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
    XFreeModifiermap(modifiers);
    XSync(display, False);
  }

  X11Display display_;
};

}  // namespace

std::shared_ptr<Keyboard> make_xtest_keyboard() {
  auto keyboard = std::make_shared<XTestKeyboard>();
  if (!keyboard->usable()) return nullptr;
  return keyboard;
}

}  // namespace sayvo::platform
