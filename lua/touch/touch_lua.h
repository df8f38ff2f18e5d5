// What the files of the touch library share: registry names, argument checks
// with the module's exact messages, and the rule for running C++ work under
// Lua.
//
// Lua raises errors with longjmp, which skips C++ destructors. Every Lua
// function here therefore reads and checks all its arguments into plain
// values first (those checks may raise), and only then builds value trees and
// reads the screen and talks to the injection service inside runNative(),
// which turns a C++ exception into a Lua error once nothing that needs
// destroying is alive. Nothing is stored (a finger taken, a record changed)
// before the service has taken the call, so a failed call changes no state.

#pragma once

#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>

#include "simulate_touch_lua_bridge.h"

#define ZNT_LUA_EXPORT extern "C" __attribute__((visibility("default")))

namespace znt::touch {

inline constexpr char kVersion[] = "5.2.2";
inline constexpr char kTouchMetatable[] = "touch";
inline constexpr char kKeyMetatable[] = "key";
inline constexpr char kStreamMetatable[] = "touch_stream";

// A number as a Lua integer: truncated toward zero, saturating at the ends of
// the integer range, NaN as 0. Used for every whole number the module shows.
[[nodiscard]] lua_Integer wholeNumber(double value);

// A number argument truncated toward zero (a double still).
[[nodiscard]] double checkTruncated(lua_State* L, int arg);
[[nodiscard]] double optTruncated(lua_State* L, int arg, double fallback);

// Raises "Coordinate (%I, %I) exceeds coordinate space (%I, %I)" unless the
// script point lies in the allowed space.
void checkCoordinate(lua_State* L, const ScreenSpace& space, CGPoint point);

// Raises the invalid-orientation error unless the value is 0 to 3.
void checkOrientation(lua_State* L, lua_Integer orientation);

// Raises "Finger pool overflow" unless the number is 1 to 30; returns it.
int checkFingerNumber(lua_State* L, lua_Integer finger);
// As above, and raises "Finger #%I was not used" unless the finger is down.
int checkFingerDown(lua_State* L, lua_Integer finger);

// Runs C++ work that may throw, and turns a failure into a Lua error once
// the work's frames are gone: std::bad_alloc becomes Lua's own "not enough
// memory", any other exception its own text. The work must not call the Lua
// API (a Lua error would skip its destructors); do the Lua side before and
// after it.
template <typename Work>
void runNative(lua_State* L, Work&& work) {
  char message[256];  // no std::string: luaL_error would skip its destructor
  message[0] = '\0';
  try {
    work();
    return;
  } catch (const std::bad_alloc&) {
    std::snprintf(message, sizeof message, "%s", "not enough memory");
  } catch (const std::exception& e) {
    std::snprintf(message, sizeof message, "%s", e.what());
  } catch (...) {
    std::snprintf(message, sizeof message, "%s", "unknown C++ exception");
  }
  luaL_error(L, "%s", message);
}

// The script orientation and the native screen, read once through the
// bridge, with a failure raised as a Lua error.
[[nodiscard]] ScreenSpace currentScreenSpace(lua_State* L);

}  // namespace znt::touch
