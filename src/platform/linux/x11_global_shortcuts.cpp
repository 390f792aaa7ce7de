// Global shortcuts with XGrabKey on the root window, on a display connection and a thread of their own.
// Each combination is grabbed with every Caps Lock / Num Lock variant; a window manager that owns one (openbox
// and xfwm4 own Alt+Space) makes the grab fail with BadAccess, reported as the registration error. Auto-repeat
// is made detectable so a held key gives one press and one release.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/global_shortcuts.h"

namespace sayvo::platform {
namespace {

// Xlib reports errors through one process-wide handler; grabs are checked one XSync at a time under this lock.
std::mutex g_error_trap_mutex;
int g_trapped_error = 0;

int trap_error(Display*, XErrorEvent* event) {
  g_trapped_error = event->error_code;
  return 0;
}

struct Accelerator {
  unsigned modifiers = 0;
  KeySym key = NoSymbol;
};

std::optional<Accelerator> parse(const std::string& text) {
  Accelerator accelerator;
  std::stringstream parts(text);
  std::string part;
  while (std::getline(parts, part, '+')) {
    if (part == "Alt")
      accelerator.modifiers |= Mod1Mask;
    else if (part == "Ctrl" || part == "Control")
      accelerator.modifiers |= ControlMask;
    else if (part == "Shift")
      accelerator.modifiers |= ShiftMask;
    else if (part == "Super")
      accelerator.modifiers |= Mod4Mask;
    else if (part == "Space")
      accelerator.key = XK_space;
    else
      accelerator.key = XStringToKeysym(part.c_str());
  }
  if (accelerator.key == NoSymbol) return std::nullopt;
  return accelerator;
}

class X11GlobalShortcuts final : public GlobalShortcuts {
 public:
  explicit X11GlobalShortcuts(Display* display) : display_(display) { (void)::pipe2(wake_, O_CLOEXEC); }

  ~X11GlobalShortcuts() override {
    stopping_.store(true);
    if (wake_[1] >= 0) (void)::write(wake_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    XCloseDisplay(display_);
    for (int fd : wake_)
      if (fd >= 0) ::close(fd);
  }

  std::expected<void, std::string> register_shortcuts(const std::vector<std::string>& accelerators,
                                                      ShortcutHandler handler) override {
    if (thread_.joinable()) return std::unexpected("shortcuts are already registered");
    Window root = DefaultRootWindow(display_);
    const unsigned lock_variants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
    int first_error = 0;
    {
      std::lock_guard lock(g_error_trap_mutex);
      XSync(display_, False);
      auto previous = XSetErrorHandler(trap_error);
      for (const std::string& text : accelerators) {
        auto accelerator = parse(text);
        if (!accelerator) continue;
        KeyCode code = XKeysymToKeycode(display_, accelerator->key);
        g_trapped_error = 0;
        for (unsigned variant : lock_variants)
          XGrabKey(display_, code, accelerator->modifiers | variant, root, False, GrabModeAsync, GrabModeAsync);
        XSync(display_, False);
        if (g_trapped_error == 0) {
          keys_.push_back(code);
          continue;
        }
        // This combination belongs to someone else; let go of the variants that were granted.
        if (first_error == 0) first_error = g_trapped_error;
        for (unsigned variant : lock_variants) XUngrabKey(display_, code, accelerator->modifiers | variant, root);
        XSync(display_, False);
      }
      XSetErrorHandler(previous);
    }
    if (!keys_.empty()) {
      Bool supported = False;
      XkbSetDetectableAutoRepeat(display_, True, &supported);
      thread_ = std::thread([this, handler = std::move(handler)] { listen(handler); });
    }
    if (first_error != 0) {
      char text[256] = {};
      XGetErrorText(display_, first_error, text, sizeof text);
      return std::unexpected(std::string(text));
    }
    return {};
  }

 private:
  void listen(const ShortcutHandler& handler) {
    bool pressed = false;
    while (!stopping_.load()) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != KeyPress && event.type != KeyRelease) continue;
        // The release is matched on the keycode: the modifiers may already be up.
        if (std::find(keys_.begin(), keys_.end(), event.xkey.keycode) == keys_.end()) continue;
        if (event.type == KeyPress && !pressed) {
          pressed = true;
          handler(ShortcutState::pressed);
        } else if (event.type == KeyRelease && pressed) {
          pressed = false;
          handler(ShortcutState::released);
        }
      }
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      ::poll(fds, 2, -1);
    }
  }

  Display* display_;
  int wake_[2] = {-1, -1};
  std::vector<KeyCode> keys_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<GlobalShortcuts> make_system_global_shortcuts() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  return std::make_unique<X11GlobalShortcuts>(display);
}

}  // namespace sayvo::platform
