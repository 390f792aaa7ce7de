#pragma once
// The test's display as a desktop: a bottom panel (a dock window that reserves a strip along the screen's bottom
// edge, as desktop panels do), the announced work area, the wallpaper and what the screen shows (kept out of the
// test files: X11's macros clash with googletest's names).

#include <memory>

namespace sayvo::testing {

class BottomDock {
 public:
  explicit BottomDock(int height);
  ~BottomDock();
  BottomDock(const BottomDock&) = delete;
  BottomDock& operator=(const BottomDock&) = delete;

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

// The desktop's work area of the first desktop, as the window manager announces it: {x, y, width, height}.
struct WorkArea {
  long x = 0, y = 0, width = 0, height = 0;
};
WorkArea announced_work_area();

// Paints the root window one colour (0xRRGGBB), as a wallpaper.
void paint_wallpaper(unsigned colour);

// The colour (0xRRGGBB) the screen shows at a point.
unsigned screen_pixel(int x, int y);

// Presses or releases the one key that carries `keysym_name` ("Control_R"), as a hand on a keyboard would:
// xdotool also presses the first key of a modifier (Control_L) when asked for the other one.
void physical_key(const char* keysym_name, bool down);

}  // namespace sayvo::testing
