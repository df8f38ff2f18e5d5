#include "simulate_touch_lua_bridge.h"

#include <cfloat>

#include "znt/iokit/digitizer_hand.h"
#include "znt/uikit/ui_screen.h"

namespace znt {

CGSize ScreenSpace::orientedSize() const {
  const bool landscape = orientation == kOrientationHomeOnRight || orientation == kOrientationHomeOnLeft;
  return landscape ? CGSize{height, width} : CGSize{width, height};
}

CGRect ScreenSpace::allowedBounds() const {
  const CGSize size = orientedSize();
  return {{-kCoordinateMargin, -kCoordinateMargin},
          {size.width + 2 * kCoordinateMargin, size.height + 2 * kCoordinateMargin}};
}

bool ScreenSpace::contains(CGPoint p) const {
  const CGRect r = allowedBounds();
  return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
         p.y < r.origin.y + r.size.height;
}

CGPoint ScreenSpace::rotate(CGPoint p, std::int64_t to) const {
  if (to == orientation) return p;
  if (!isValidOrientation(to) || !isValidOrientation(orientation)) return {DBL_MAX, DBL_MAX};
  const double W = width, H = height, x = p.x, y = p.y;
  // To native (home on bottom) first...
  CGPoint n;
  switch (orientation) {
    case kOrientationHomeOnBottom: n = {x, y}; break;
    case kOrientationHomeOnRight: n = {W - y, x}; break;
    case kOrientationHomeOnLeft: n = {y, H - x}; break;
    default: n = {W - x, H - y}; break;
  }
  // ...then from native to the target.
  switch (to) {
    case kOrientationHomeOnBottom: return n;
    case kOrientationHomeOnRight: return {n.y, W - n.x};
    case kOrientationHomeOnLeft: return {H - n.y, n.x};
    default: return {W - n.x, H - n.y};
  }
}

CGPoint ScreenSpace::serviceFraction(CGPoint scriptPoint) const {
  const CGPoint native = rotate(scriptPoint, kOrientationHomeOnBottom);
  return {iokit::fractionFromPixel(native.x, 0, width), iokit::fractionFromPixel(native.y, 0, height)};
}

SimulateTouchLuaBridge& SimulateTouchLuaBridge::sharedBridge() {
  static SimulateTouchLuaBridge bridge;
  return bridge;
}

CGRect SimulateTouchLuaBridge::effectiveBounds() const {
  return UIScreen::mainScreen()._unjailedReferenceBoundsInPixels();
}

ScreenSpace SimulateTouchLuaBridge::screenSpace() const {
  const CGRect bounds = effectiveBounds();
  return {orientation_, bounds.size.width, bounds.size.height};
}

}  // namespace znt
