// CoreGraphics geometry: points, sizes and rectangles in doubles.
//
// The platform's CGPoint, CGSize and CGRect, as the UIKit stand-in and the
// modules that ask it for screen geometry exchange them. Plain aggregates,
// compared member by member.
//
// CGRectNull is the platform's "no rectangle": its origin is at infinity, and
// CGRectIsNull tells it apart. It is not the zero rectangle, which is a real
// (empty) rectangle at the origin.

#pragma once

#include <limits>

namespace znt {

struct CGPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const CGPoint&, const CGPoint&) = default;
};

struct CGSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const CGSize&, const CGSize&) = default;
};

struct CGRect {
  CGPoint origin;
  CGSize size;
  friend bool operator==(const CGRect&, const CGRect&) = default;
};

inline constexpr CGRect CGRectNull{{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
                                   {0, 0}};

[[nodiscard]] constexpr bool CGRectIsNull(const CGRect& rect) {
  return rect.origin.x == std::numeric_limits<double>::infinity() ||
         rect.origin.y == std::numeric_limits<double>::infinity();
}

}  // namespace znt
