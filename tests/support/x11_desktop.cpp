/*
 * Drives the X display named by DISPLAY as a desktop: a dock window that reserves a bottom strip,
 * the root window's work area and background, a one-pixel screen read and a synthetic key event.
 * Each free function opens its own display connection and closes it before returning. BottomDock
 * keeps its connection open for its lifetime, since closing it would destroy the window.
 */
#include "support/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace sayvo::testing {

// Kept out of the header so X11's types and macros never reach the test files.
struct BottomDock::Connection {
  Display* display = nullptr;
  Window window = 0;
};

BottomDock::BottomDock(int height) : connection_(std::make_unique<Connection>()) {
  Display* display = XOpenDisplay(nullptr);
  // Without a display the dock does nothing, and the destructor checks for the null display.
  if (display == nullptr) return;
  int screen = DefaultScreen(display);
  int width = DisplayWidth(display, screen);
  // Example: a 1080-pixel-high screen with a 40-pixel dock puts its top edge at y 1040.
  int top = DisplayHeight(display, screen) - height;
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, top, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 0, 0, 0x336699);
  Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
  // The dock window type asks the window manager to treat the window as a panel.
  XChangeProperty(display, window, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&dock), 1);
  // The order is left, right, top, bottom, so only the bottom edge reserves height pixels.
  long strut[4] = {0, 0, 0, height};
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(strut), 4);
  // The last two values give the bottom strut's x range, from 0 to width - 1, the whole screen
  // width.
  long partial[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1};
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(partial), 12);
  XMapWindow(display, window);
  // Syncing makes the window exist and be mapped before the constructor returns and a test reads
  // the work area.
  XSync(display, False);
  connection_->display = display;
  connection_->window = window;
}

BottomDock::~BottomDock() {
  if (connection_->display == nullptr) return;
  XDestroyWindow(connection_->display, connection_->window);
  XCloseDisplay(connection_->display);
}

WorkArea announced_work_area() {
  WorkArea area;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return area;
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Reads four values from offset 0, the first desktop's entry; Xlib returns 32-bit properties as
  // an array of long.
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WORKAREA", False), 0, 4, False,
                         XA_CARDINAL, &actual, &format, &count, &after, &data) == Success &&
      data != nullptr && count >= 4) {
    const long* values = reinterpret_cast<const long*>(data);
    area = {values[0], values[1], values[2], values[3]};
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(display);
  return area;
}

void paint_wallpaper(unsigned colour) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XSetWindowBackground(display, DefaultRootWindow(display), colour);
  XClearWindow(display, DefaultRootWindow(display));
  XCloseDisplay(display);
}

unsigned screen_pixel(int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  unsigned colour = 0;
  if (XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap)) {
    // Only the low 24 bits are kept, giving 0xRRGGBB.
    colour = static_cast<unsigned>(XGetPixel(image, 0, 0)) & 0xffffffu;
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return colour;
}

void physical_key(const char* keysym_name, bool down) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym_name));
  // A keycode of 0 means no key carries the keysym, and then nothing is sent.
  if (code != 0) XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
  // The sync flushes the fake event to the server before the connection closes.
  XSync(display, False);
  XCloseDisplay(display);
}

}  // namespace sayvo::testing
