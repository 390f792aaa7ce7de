/*
 * Builds a window's shape region. Each non-empty rectangle is scaled to device pixels and added as
 * one-pixel-high row spans, and rows inside a corner are inset so the union follows the rounded
 * corners.
 */
#include "platform/linux/window_shape.h"

#include <algorithm>
#include <cmath>

namespace sayvo::platform {
namespace {

void add_rounded(cairo_region_t* region, const RoundedRectangle& r, int scale) {
  const int left = static_cast<int>(std::floor(r.x * scale));
  const int top = static_cast<int>(std::floor(r.y * scale));
  const int right = static_cast<int>(std::ceil((r.x + r.width) * scale));
  const int bottom = static_cast<int>(std::ceil((r.y + r.height) * scale));
  // The radius is capped at half the shorter side: a 20×10 pixel rectangle with radius 12 gets 5,
  // so opposite insets never overlap.
  const double radius = std::clamp(r.radius * scale, 0.0, std::min(right - left, bottom - top) / 2.0);
  for (int row = top; row < bottom; ++row) {
    // Distance of the row's centre from the nearer straight edge's start, within the corner band.
    const double from_edge = std::min(row + 0.5 - top, bottom - (row + 0.5));
    int inset = 0;
    if (from_edge < radius) {
      const double dy = radius - from_edge;
      // With radius 8, the first row has from_edge 0.5, dy 7.5 and sqrt(64 − 56.25) ≈ 2.78, so the
      // inset is lround(5.22) = 5.
      inset = static_cast<int>(std::lround(radius - std::sqrt(std::max(0.0, radius * radius - dy * dy))));
    }
    const cairo_rectangle_int_t span{left + inset, row, right - left - 2 * inset, 1};
    if (span.width > 0) cairo_region_union_rectangle(region, &span);
  }
}

}  // namespace

cairo_region_t* rounded_region(const std::vector<RoundedRectangle>& rectangles, int scale) {
  cairo_region_t* region = cairo_region_create();
  for (const RoundedRectangle& rectangle : rectangles)
    if (rectangle.width > 0 && rectangle.height > 0) add_rounded(region, rectangle, std::max(scale, 1));
  return region;
}

}  // namespace sayvo::platform
