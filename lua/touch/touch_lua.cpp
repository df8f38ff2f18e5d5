#include "touch_lua.h"

#include <cmath>

#include "finger_pool.h"

namespace znt::touch {

lua_Integer wholeNumber(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775808.0) return LUA_MAXINTEGER;
  if (value < -9223372036854775808.0) return LUA_MININTEGER;
  return static_cast<lua_Integer>(value);
}

double checkTruncated(lua_State* L, int arg) { return std::trunc(luaL_checknumber(L, arg)); }

double optTruncated(lua_State* L, int arg, double fallback) { return std::trunc(luaL_optnumber(L, arg, fallback)); }

ScreenSpace currentScreenSpace(lua_State* L) {
  ScreenSpace space;
  runNative(L, [&] { space = SimulateTouchLuaBridge::sharedBridge().screenSpace(); });
  return space;
}

void checkCoordinate(lua_State* L, const ScreenSpace& space, CGPoint point) {
  if (space.contains(point)) return;
  const CGSize size = space.orientedSize();
  luaL_error(L, "Coordinate (%I, %I) exceeds coordinate space (%I, %I)", wholeNumber(point.x), wholeNumber(point.y),
             wholeNumber(size.width), wholeNumber(size.height));
}

void checkOrientation(lua_State* L, lua_Integer orientation) {
  if (isValidOrientation(orientation)) return;
  luaL_error(L,
             "Invalid orientation %I, available values are:\n"
             "  * Home on bottom = 0\n"
             "  * Home on right = 1\n"
             "  * Home on left = 2\n"
             "  * Home on top = 3",
             orientation);
}

int checkFingerNumber(lua_State* L, lua_Integer finger) {
  if (!FingerPool::isValidFinger(finger)) luaL_error(L, "Finger pool overflow");
  return static_cast<int>(finger);
}

int checkFingerDown(lua_State* L, lua_Integer finger) {
  const int n = checkFingerNumber(L, finger);
  if (!FingerPool::shared().isInUse(n)) luaL_error(L, "Finger #%I was not used", finger);
  return n;
}

}  // namespace znt::touch
