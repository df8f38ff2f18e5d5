// Touch streams: the "touch_stream" userdata that touch.on(x, y) returns.
//
// A stream is a value: every method that keeps the finger returns a new
// stream. This file owns the type; the module's functions that also take a
// stream first (touch.move, touch.off, touch.sleep, touch.msleep, and key.sleep
// and key.msleep, which are the same functions) come here for it. Streams wait
// through wait.h; wait.h knows nothing of streams.

#pragma once

#include <lua.hpp>

#include <cstdint>

#include "event_stream.h"

namespace znt::touch {

// One finger put down by touch.on(x, y).
struct TouchStream {
  std::int32_t finger = 0;
  double x = 0;  // script coordinates, truncated
  double y = 0;
  double pressure = 0;  // script units
  double twist = kDefaultTwist;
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

// Makes the "touch_stream" metatable of this state (once per state).
void registerStreamMetatable(lua_State* L);
// Pushes a new stream userdata holding a copy of `stream`.
TouchStream* pushStream(lua_State* L, const TouchStream& stream);

// Stream methods that touch.move and touch.off reach with a stream first.
int streamMove(lua_State* L);
int streamOff(lua_State* L);

// touch.sleep(seconds) and touch.msleep(milliseconds), also key.sleep and
// key.msleep: with a stream first, the stream's sleep and msleep.
int luaSleep(lua_State* L);
int luaMsleep(lua_State* L);

}  // namespace znt::touch
