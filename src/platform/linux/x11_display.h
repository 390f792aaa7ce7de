#pragma once
// One X display connection owned by one backend and used under its lock (Xlib connections are not shared
// between threads here: each backend opens its own, as the key monitor polls from its own thread).

#include <X11/Xlib.h>

#include <mutex>

namespace sayvo::platform {

class X11Display {
 public:
  X11Display() : display_(XOpenDisplay(nullptr)) {}
  ~X11Display() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  Display* get() const { return display_; }
  std::mutex& mutex() { return mutex_; }

 private:
  Display* display_;
  std::mutex mutex_;
};

}  // namespace sayvo::platform
