// SimulateTouchLuaBridge: script orientation and the touch coordinate space.
//
// Scripts give points in pixels, in the coordinate system of the script
// orientation: origin at the top-left corner as seen by someone holding the
// device with the home button on the named side. The injection service takes
// points in the native orientation (home on bottom) as fractions of the
// native width W and height H. The bridge holds the process-wide script
// orientation and converts between the two.
//
// Orientations (signed 64-bit): 0 home on bottom (native portrait), 1 home on
// right, 2 home on left, 3 home on top. W' x H' is the oriented size: W x H
// for 0 and 3, H x W for 1 and 2. A script point is accepted when it lies in
// the oriented screen widened by a 20-pixel margin on every side, half-open:
// -20 <= x < W' + 20 and -20 <= y < H' + 20.
//
// Rotation from orientation c to t, as one table (the composition of the
// conversion to native, column 0, and from native, row 0):
//
//     c \ t |     0          1          2          3
//     ------+-------------------------------------------------
//       0   | (x, y)     (y, W-x)   (H-y, x)   (W-x, H-y)
//       1   | (W-y, x)   (x, y)     (H-x, W-y) (y, H-x)
//       2   | (y, H-x)   (H-x, W-y) (x, y)     (W-y, x)
//       3   | (W-x, H-y) (H-y, x)   (y, W-x)   (x, y)
//
// An orientation outside 0 to 3 rotates to (DBL_MAX, DBL_MAX); the Lua
// functions never let one through.
//
// The bridge holds the orientation and reads the screen from UIKit's main
// screen on every call, as the device does. The arithmetic on the two lives
// in one place, `ScreenSpace`, one snapshot of the orientation and the screen
// taken with screenSpace(), so that an event of many fingers reads the screen
// once: the platform class's effectiveOrientedSize, allowedEffectiveOrientedBounds,
// containsEffectiveOrientedPoint: and rotateEffectivePoint:toOrientation: are
// its orientedSize(), allowedBounds(), contains() and rotate().

#pragma once

#include <cstdint>

#include "znt/uikit/geometry.h"

namespace znt {

// The script orientations.
enum : std::int64_t {
  kOrientationHomeOnBottom = 0,
  kOrientationHomeOnRight = 1,
  kOrientationHomeOnLeft = 2,
  kOrientationHomeOnTop = 3,
};

[[nodiscard]] constexpr bool isValidOrientation(std::int64_t orientation) {
  return orientation >= kOrientationHomeOnBottom && orientation <= kOrientationHomeOnTop;
}

// The margin around the oriented screen inside which script points are
// accepted, in pixels.
inline constexpr double kCoordinateMargin = 20;

// One snapshot of the script orientation and the native screen size.
struct ScreenSpace {
  std::int64_t orientation = 0;
  double width = 0;   // native W, pixels
  double height = 0;  // native H, pixels

  [[nodiscard]] CGSize orientedSize() const;
  [[nodiscard]] CGRect allowedBounds() const;
  [[nodiscard]] bool contains(CGPoint scriptPoint) const;
  // The point, given in this snapshot's orientation, in orientation `to`.
  [[nodiscard]] CGPoint rotate(CGPoint point, std::int64_t to) const;
  // The point in the native orientation divided by W and H: what the
  // injection service takes.
  [[nodiscard]] CGPoint serviceFraction(CGPoint scriptPoint) const;
};

class SimulateTouchLuaBridge {
 public:
  // The process-wide bridge, created once even when first uses race.
  [[nodiscard]] static SimulateTouchLuaBridge& sharedBridge();

  [[nodiscard]] std::int64_t orientation() const { return orientation_; }
  // Stores any value; callers validate first.
  void setOrientation(std::int64_t orientation) { orientation_ = orientation; }

  // The native screen rectangle in pixels (home on bottom), read anew.
  [[nodiscard]] CGRect effectiveBounds() const;

  // The orientation and the screen, read once. May throw (the screen is
  // read from the device profile).
  [[nodiscard]] ScreenSpace screenSpace() const;

 private:
  SimulateTouchLuaBridge() = default;

  std::int64_t orientation_ = kOrientationHomeOnBottom;
};

}  // namespace znt
