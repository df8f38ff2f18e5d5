// CoreGraphics geometry: points, sizes and rectangles in doubles.
//
// The platform's CGPoint, CGSize and CGRect, as the UIKit stand-in and the
// modules that ask it for screen geometry exchange them. Plain aggregates,
// compared member by member.

#pragma once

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

}  // namespace znt
