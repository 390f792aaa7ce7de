// The push-to-talk key and the primary mouse button, read from the X server on a connection of this backend's
// own.

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <atomic>
#include <initializer_list>

#include "platform/linux/x11_backends.h"
#include "platform/linux/x11_display.h"

namespace sayvo::platform {
namespace {

constexpr unsigned kNumLockMask = Mod2Mask;

// The key symbols that make up each push-to-talk key. Right Alt is ISO_Level3_Shift where the layout makes it
// AltGr; left and right are told apart by key, since the modifier state names only "Alt" or "Control".
bool part_of_trigger(TriggerKey key, KeySym sym) {
  auto any = [sym](std::initializer_list<KeySym> syms) {
    for (KeySym s : syms)
      if (s == sym) return true;
    return false;
  };
  switch (key) {
    case TriggerKey::alt: return any({XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R});
    case TriggerKey::right_alt: return any({XK_Alt_R, XK_ISO_Level3_Shift, XK_Meta_R});
    case TriggerKey::right_ctrl: return any({XK_Control_R});
    case TriggerKey::ctrl_alt: return any({XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R, XK_Control_L, XK_Control_R});
  }
  return false;
}

// A key's symbol on the first level of the first group: what the key is, whichever layout is active.
KeySym base_symbol(Display* display, int code) { return XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0); }

bool key_down(const char (&keys)[32], int code) { return (keys[code / 8] & (1 << (code % 8))) != 0; }

class X11InputState final : public InputState {
 public:
  X11InputState() {
    // Modifier changes arrive as XKB state notifications on a connection of their own, which only the waiting
    // thread reads: nothing is queried while nobody touches a modifier.
    if (Display* events = events_.get()) {
      int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
      hears_changes_ =
          XkbQueryExtension(events, &opcode, &event, &error, &major, &minor) &&
          XkbSelectEventDetails(events, XkbUseCoreKbd, XkbStateNotify, XkbModifierStateMask, XkbModifierStateMask);
      XFlush(events);
    }
  }

  bool wait_for_modifier_change(std::chrono::milliseconds limit) override {
    Display* events = events_.get();
    if (!hears_changes_ || events == nullptr) return false;
    if (XPending(events) == 0) {
      pollfd ready{ConnectionNumber(events), POLLIN, 0};
      ::poll(&ready, 1, static_cast<int>(limit.count()));
    }
    while (XPending(events) > 0) {
      XEvent event;
      XNextEvent(events, &event);
    }
    return true;
  }

  void set_trigger_key(TriggerKey key) override { trigger_key_.store(key); }

  bool trigger_held() override {
    const TriggerKey key = trigger_key_.load();
    std::lock_guard lock(display_.mutex());
    Display* display = display_.get();
    if (display == nullptr) return false;
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return false;
    const unsigned mods = state.mods & ~kNumLockMask;
    if (key == TriggerKey::alt) return (mods & Mod1Mask) != 0;
    if (key == TriggerKey::ctrl_alt) return (mods & Mod1Mask) != 0 && (mods & ControlMask) != 0;
    // One side only: the modifier state cannot tell, the key map can.
    char keys[32];
    XQueryKeymap(display, keys);
    for (int code = 8; code < 256; ++code)
      if (key_down(keys, code) && part_of_trigger(key, base_symbol(display, code))) return true;
    return false;
  }

  bool other_input_down() override {
    const TriggerKey key = trigger_key_.load();
    std::lock_guard lock(display_.mutex());
    Display* display = display_.get();
    if (display == nullptr) return false;
    Window root, child;
    int root_x, root_y, x, y;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &x, &y, &mask);
    if ((mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) != 0) return true;
    char keys[32];
    XQueryKeymap(display, keys);
    for (int code = 8; code < 256; ++code) {
      if (!key_down(keys, code)) continue;
      KeySym sym = base_symbol(display, code);
      // A key without a symbol means nothing to anyone (and is what mask_lone_alt presses).
      if (sym != NoSymbol && sym != XK_space && !part_of_trigger(key, sym)) return true;
    }
    return false;
  }

  // A keycode without any symbol: applications see a key event that types nothing and binds nothing. The
  // typist borrows such keycodes for a moment while typing, never during a hold; one it holds now has a symbol.
  void mask_lone_alt() override {
    std::lock_guard lock(display_.mutex());
    Display* display = display_.get();
    int event, error, major, minor;
    if (display == nullptr || !XTestQueryExtension(display, &event, &error, &major, &minor)) return;
    int first = 0, last = 0, per_code = 0;
    XDisplayKeycodes(display, &first, &last);
    KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &per_code);
    if (syms == nullptr) return;
    int chosen = 0;
    for (int code = last; code >= first && chosen == 0; --code) {
      bool empty = true;
      for (int i = 0; i < per_code; ++i) empty = empty && syms[(code - first) * per_code + i] == NoSymbol;
      if (empty) chosen = code;
    }
    XFree(syms);
    if (chosen == 0) return;
    XTestFakeKeyEvent(display, static_cast<unsigned>(chosen), True, CurrentTime);
    XTestFakeKeyEvent(display, static_cast<unsigned>(chosen), False, CurrentTime);
    XSync(display, False);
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
  X11Display events_;
  bool hears_changes_ = false;
  std::atomic<TriggerKey> trigger_key_{kDefaultTriggerKey};
};

}  // namespace

std::shared_ptr<InputState> make_x11_input_state() { return std::make_shared<X11InputState>(); }

}  // namespace sayvo::platform
