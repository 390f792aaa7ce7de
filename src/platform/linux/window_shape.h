#pragma once
// A window's visible outline for desktops without a compositing manager, where transparent pixels show black:
// the window is cut to the rounded rectangles its page reports (the HUD's pill, the main window's card).

#include <cairo.h>

#include <vector>

namespace sayvo::platform {

struct RoundedRectangle {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double radius = 0;
};

// The union of the rectangles, each with its corners cut row by row to the radius, in whole pixels of `scale`
// device pixels per point. The caller destroys the region.
cairo_region_t* rounded_region(const std::vector<RoundedRectangle>& rectangles, int scale);

}  // namespace sayvo::platform
