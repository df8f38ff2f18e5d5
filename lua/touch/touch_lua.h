// What the files of the touch library share: registry names, argument checks
// with the module's exact messages, the touch-stream value, and the rule for
// running C++ work under Lua.
//
// Lua raises errors with longjmp, which skips C++ destructors. Every Lua
// function here therefore reads and checks all its arguments into plain
// values first (those checks may raise), and only then builds value trees and
// talks to the injection service, inside runNative(), which turns a C++
// exception into a Lua error once nothing that needs destroying is alive.

#pragma once

#include <lua.hpp>

#include <cstdint>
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

// Runs C++ work that may throw; a failure becomes a Lua error.
template <typename Work>
void runNative(lua_State* L, Work&& work) {
  bool failed = false;
  try {
    work();
  } catch (const std::exception&) {
    failed = true;
  }
  if (failed) luaL_error(L, "not enough memory");
}

// A touch stream: one finger put down by touch.on(x, y), as a value that
// every stream method copies rather than changes.
struct TouchStream {
  std::int32_t finger = 0;
  double x = 0;  // script coordinates, truncated
  double y = 0;
  double pressure = 0;  // script units
  double twist = 50;
  std::uint32_t mask = 0;
  double stepLength = 2;    // pixels per interpolation step
  double stepDelay = 0.16;  // milliseconds per step
  std::int64_t animation = 0;  // 0 linear, 1 curve
};

// The length of a stream move (touch_stream.cpp explains the rules).
struct MoveTiming {
  double timestep = 0;  // seconds between two interpolated steps
  double duration = 0;  // seconds from the first step to the last
};
[[nodiscard]] MoveTiming moveTiming(double stepLength, double stepDelay, double distance);

// Stream methods that the module's functions also reach with a stream first.
int streamMove(lua_State* L);
int streamOff(lua_State* L);
int streamSleep(lua_State* L);
int streamMsleep(lua_State* L);

// Makes the "touch_stream" metatable of this state (once per state).
void registerStreamMetatable(lua_State* L);
// Pushes a new stream userdata holding a copy of `stream`.
TouchStream* pushStream(lua_State* L, const TouchStream& stream);

}  // namespace znt::touch
