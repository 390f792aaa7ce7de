// Typing any text with XTest, whatever the keyboard layout.
//
// Characters the active layout group has are typed with their own key and the modifiers of their level (Shift,
// AltGr), with Caps Lock released for the run and locked again after. The others are mapped onto spare
// keycodes, least recently used first, because a client translates a keycode with the keymap as it is when it
// processes the event: remapping one keycode for every character races and garbles text. Events are paced at
// about 2 ms per character and the spare keycodes are restored, by a thread of this keyboard's own, 1.5 s after
// the last run that typed. Modifiers still held
// (the Alt of push-to-talk) are released first, or every character would arrive as Alt+key. Escape, held down
// by the user, stops a run.

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/unicode.h"
#include "platform/linux/x11_backends.h"
#include "platform/linux/x11_display.h"
#include "platform/linux/xkb_layout.h"

namespace sayvo::platform {
namespace {

using namespace std::chrono_literals;
constexpr auto kKeyPace = 2ms;
// A client reads the keymap when it handles the mapping change, which may be long after the key events were
// sent when it is busy: a borrowed keycode keeps its character this long after the last run that typed.
constexpr auto kRestoreDelay = 1500ms;

KeySym keysym_for(char32_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<KeySym>(c);
  return static_cast<KeySym>(0x01000000 | c);
}

bool key_down(Display* display, KeyCode code) {
  char keys[32];
  XQueryKeymap(display, keys);
  return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
}

void press_modifiers(Display* display, const ActiveLayout& layout, unsigned modifiers, bool down) {
  for (unsigned bit = 1; bit < 256; bit <<= 1)
    if ((modifiers & bit) != 0)
      if (auto key = layout.modifier_key(bit)) XTestFakeKeyEvent(display, *key, down ? True : False, CurrentTime);
}

class XTestKeyboard final : public Keyboard {
 public:
  XTestKeyboard() : restorer_([this](std::stop_token stop) { restore_when_due(stop); }) {}
  ~XTestKeyboard() override {
    restorer_.request_stop();
    restore_changed_.notify_all();
    restorer_.join();
    restore_now();
  }

  bool usable() {
    int event, error, major, minor;
    return display_.get() != nullptr && XTestQueryExtension(display_.get(), &event, &error, &major, &minor);
  }

  std::string name() const override { return "xtest"; }

  // The X input focus window (a toolkit may focus a child of its top-level: the id is only compared).
  std::optional<std::uint64_t> focus_target() override {
    std::lock_guard lock(display_.mutex());
    Display* display = display_.get();
    if (display == nullptr) return std::nullopt;
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot) return std::nullopt;
    return static_cast<std::uint64_t>(focus);
  }

  std::expected<void, std::string> type_text(const std::string& text) override {
    std::lock_guard lock(display_.mutex());
    Display* display = display_.get();
    if (display == nullptr) return std::unexpected("failed to create keyboard event");
    release_held_modifiers(display);
    ActiveLayout layout = ActiveLayout::read(display);
    // Caps Lock would turn "Hello" into "hELLO": unlocked for the run, locked again after.
    if (layout.caps_locked()) {
      XkbLockModifiers(display, XkbUseCoreKbd, LockMask, 0);
      XSync(display, False);
    }
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape);

    std::map<KeySym, KeyCode> borrowed;                  // spare keycode given to a keysym in this text
    std::vector<KeyCode> least_recent = layout.spare();  // front: the next to reuse
    std::expected<void, std::string> outcome;
    for (char32_t c : unicode::to_utf32(text)) {
      if (key_down(display, escape)) {
        outcome = std::unexpected("typing stopped with Escape");
        break;
      }
      if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;  // a control character is a command, not text
      KeyStroke stroke;
      if (auto found = layout.find(c)) {
        stroke = *found;
      } else if (auto it = borrowed.find(keysym_for(c)); it != borrowed.end()) {
        stroke.code = it->second;
      } else {
        if (least_recent.empty()) {
          outcome = std::unexpected("failed to create keyboard event");
          break;
        }
        KeySym sym = keysym_for(c);
        stroke.code = least_recent.front();
        for (auto entry = borrowed.begin(); entry != borrowed.end(); ++entry)
          if (entry->second == stroke.code) {
            borrowed.erase(entry);
            break;
          }
        KeySym both_levels[2] = {sym, sym};
        XChangeKeyboardMapping(display, stroke.code, 2, both_levels, 1);
        XSync(display, False);
        borrowed[sym] = stroke.code;
      }
      // Least recently used first: a keycode is remapped only long after its last event was handled.
      if (auto it = std::find(least_recent.begin(), least_recent.end(), stroke.code); it != least_recent.end()) {
        least_recent.erase(it);
        least_recent.push_back(stroke.code);
      }
      press_modifiers(display, layout, stroke.modifiers, true);
      XTestFakeKeyEvent(display, stroke.code, True, CurrentTime);
      XTestFakeKeyEvent(display, stroke.code, False, CurrentTime);
      press_modifiers(display, layout, stroke.modifiers, false);
      XFlush(display);
      std::this_thread::sleep_for(kKeyPace);
    }
    XSync(display, False);
    restore_later(borrowed);
    if (layout.caps_locked()) {
      XkbLockModifiers(display, XkbUseCoreKbd, LockMask, LockMask);
      XSync(display, False);
    }
    return outcome;
  }

 private:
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

  // Every run postpones the restore: a later run may type with a keycode an earlier one borrowed.
  void restore_later(const std::map<KeySym, KeyCode>& borrowed) {
    std::lock_guard lock(restore_mutex_);
    for (const auto& [sym, code] : borrowed) to_restore_.push_back(code);
    restore_at_ = std::chrono::steady_clock::now() + kRestoreDelay;
    restore_changed_.notify_all();
  }

  void restore_when_due(const std::stop_token& stop) {
    std::unique_lock lock(restore_mutex_);
    while (!stop.stop_requested()) {
      if (to_restore_.empty()) {
        restore_changed_.wait(lock, stop, [&] { return !to_restore_.empty(); });
        continue;
      }
      auto due = restore_at_;
      if (restore_changed_.wait_until(lock, stop, due, [&] { return restore_at_ != due; })) continue;
      if (stop.stop_requested()) break;
      lock.unlock();
      restore_now();
      lock.lock();
    }
  }

  // Gives the borrowed keycodes back their empty mapping, unless a run has borrowed or postponed since.
  void restore_now() {
    std::lock_guard display_lock(display_.mutex());
    std::vector<KeyCode> codes;
    {
      std::lock_guard lock(restore_mutex_);
      if (std::chrono::steady_clock::now() < restore_at_ && !restorer_.get_stop_token().stop_requested()) return;
      codes.swap(to_restore_);
    }
    Display* display = display_.get();
    if (display == nullptr || codes.empty()) return;
    KeySym none[2] = {NoSymbol, NoSymbol};
    for (KeyCode code : codes) XChangeKeyboardMapping(display, code, 2, none, 1);
    XSync(display, False);
  }

  X11Display display_;
  std::mutex restore_mutex_;
  std::condition_variable_any restore_changed_;
  std::vector<KeyCode> to_restore_;
  std::chrono::steady_clock::time_point restore_at_;
  std::jthread restorer_;  // last: it uses the members above
};

}  // namespace

std::shared_ptr<Keyboard> make_xtest_keyboard() {
  auto keyboard = std::make_shared<XTestKeyboard>();
  if (!keyboard->usable()) return nullptr;
  return keyboard;
}

}  // namespace sayvo::platform
