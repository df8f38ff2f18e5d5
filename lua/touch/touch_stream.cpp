// Touch streams: the userdata type "touch_stream".
//
// A stream stands for one finger put down by touch.on(x, y). It is a value:
// every method that keeps the finger returns a new stream and leaves its
// receiver as it was, so an older copy still moves from its own, older
// position. All copies name the same finger of the pool, which each operation
// updates too; a finger lifted through one copy is "not used" for the others.
//
// A move sends one interpolated event from the stream's position to the new
// point and then waits while the service plays it (wait.h). Its length:
//
//     timestep = step delay / 1000                  (seconds per step)
//     duration = timestep * distance / step length  (distance in native pixels)
//
// Step lengths and delays a script can set that have no sensible length are
// settled so that a move never hangs and never sends a number that is not
// finite:
//   - a step delay that is negative or NaN counts as 0: no time per step, so
//     the finger jumps (duration 0) and nothing waits;
//   - a step length of zero or below, or NaN, also makes the finger jump to
//     the end point in one go (duration 0), with the timestep as set;
//   - timestep and duration never exceed the longest wait (2147.483647 s),
//     so a huge step delay or a tiny step length gives a long but finite
//     move.
//
// "__gc" does nothing: collecting a stream neither lifts its finger nor frees
// anything.

#include "touch_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "event_stream.h"
#include "finger_pool.h"
#include "touch_lua.h"
#include "wait.h"

namespace znt::touch {

namespace {

// Waits shorter than this are not waited for after a move.
constexpr double kShortestMoveWait = 0.0001;

TouchStream* checkStream(lua_State* L) {
  return static_cast<TouchStream*>(luaL_checkudata(L, 1, kStreamMetatable));
}

int returnStream(lua_State* L, const TouchStream& stream) {
  pushStream(L, stream);
  return 1;
}

int streamPress(lua_State* L) {
  const TouchStream& s = *checkStream(L);
  const ScreenSpace space = currentScreenSpace(L);
  checkCoordinate(L, space, {s.x, s.y});
  const double pressure = luaL_optnumber(L, 2, s.pressure);
  const double twist = luaL_optnumber(L, 3, s.twist);
  const auto mask = static_cast<std::uint32_t>(luaL_optinteger(L, 4, s.mask));
  const int n = checkFingerDown(L, s.finger);
  FingerPool& pool = FingerPool::shared();
  runNative(L, [&] {
    Hand touches;
    touches.push_back(
        fingerEntry(space, n, Phase::Moved, {s.x, s.y}, servicePressure(pressure), serviceTwist(twist), mask));
    appendRecordedEntries(space, pool, n, touches);
    sendEvent(plainEvent(0, std::move(touches)));
  });
  FingerRecord& record = pool.record(n);
  record.phase = Phase::Moved;
  record.pressure = pressure;
  record.twist = twist;
  record.mask = mask;
  TouchStream next = s;
  next.pressure = pressure;
  next.twist = twist;
  next.mask = mask;
  return returnStream(L, next);
}

int streamStepLen(lua_State* L) {
  TouchStream next = *checkStream(L);
  next.stepLength = luaL_optnumber(L, 2, 2);
  return returnStream(L, next);
}

int streamStepDelay(lua_State* L) {
  TouchStream next = *checkStream(L);
  next.stepDelay = luaL_optnumber(L, 2, 0.1);
  return returnStream(L, next);
}

int streamAnimation(lua_State* L) {
  TouchStream next = *checkStream(L);
  const char* name = luaL_optstring(L, 2, "linear");
  if (std::strcmp(name, "linear") == 0) {
    next.animation = 0;
  } else if (std::strcmp(name, "curve") == 0) {
    next.animation = 1;
  } else {
    luaL_argerror(L, 2, "Invalid animation, expected value: linear, curve");
  }
  return returnStream(L, next);
}

int streamToString(lua_State* L) {
  const TouchStream* s = checkStream(L);
  char text[32];  // at most 31 characters
  std::snprintf(text, sizeof text, "%p <Finger #%d>", static_cast<const void*>(s), s->finger);
  lua_pushfstring(L, "touch_stream: %s", text);
  return 1;
}

// A stream's sleep and msleep: the wait ends with a new stream, a copy.
int streamWait(lua_State* L, double seconds) {
  const TouchStream s = *checkStream(L);
  pushStream(L, s);
  return waitThenReturn(L, seconds, 1);
}

int streamSleep(lua_State* L) { return streamWait(L, luaL_optnumber(L, 2, 0.0001)); }
int streamMsleep(lua_State* L) { return streamWait(L, luaL_optnumber(L, 2, 0.1) / 1000); }

int streamCollect(lua_State*) { return 0; }

const luaL_Reg kStreamMethods[] = {
    {"move", streamMove},
    {"press", streamPress},
    {"off", streamOff},
    {"step_len", streamStepLen},
    {"step_delay", streamStepDelay},
    {"animation", streamAnimation},
    {"sleep", streamSleep},
    {"msleep", streamMsleep},
    {"delay", streamMsleep},
    {"__tostring", streamToString},
    {"__gc", streamCollect},
    {nullptr, nullptr},
};

}  // namespace

MoveTiming moveTiming(double stepLength, double stepDelay, double distance) {
  MoveTiming timing;
  timing.timestep = stepDelay >= 0 ? std::min(stepDelay / 1000, kLongestWait) : 0;  // NaN: 0
  if (stepLength > 0 && timing.timestep > 0) {
    const double duration = timing.timestep * (distance / stepLength);
    timing.duration = std::isnan(duration) ? 0 : std::min(duration, kLongestWait);
  }
  return timing;
}

int streamMove(lua_State* L) {
  const TouchStream& s = *checkStream(L);
  const CGPoint point{checkTruncated(L, 2), checkTruncated(L, 3)};
  const ScreenSpace space = currentScreenSpace(L);
  checkCoordinate(L, space, point);
  const int n = checkFingerDown(L, s.finger);
  const double pressure = luaL_optnumber(L, 4, s.pressure);
  const double twist = luaL_optnumber(L, 5, s.twist);
  const auto mask = static_cast<std::uint32_t>(luaL_optinteger(L, 6, s.mask));

  const CGPoint from = space.rotate({s.x, s.y}, kOrientationHomeOnBottom);
  const CGPoint to = space.rotate(point, kOrientationHomeOnBottom);
  const MoveTiming timing = moveTiming(s.stepLength, s.stepDelay, std::hypot(to.x - from.x, to.y - from.y));
  runNative(L, [&] {
    TouchEvent start = plainEvent(0, {fingerEntry(space, n, Phase::Moved, {s.x, s.y}, servicePressure(s.pressure),
                                             serviceTwist(twist), mask)});
    TouchEvent end = plainEvent(timing.duration, {fingerEntry(space, n, Phase::Moved, point, servicePressure(pressure),
                                                         serviceTwist(twist), mask)});
    sendEvent(interpolatedEvent(s.animation == 1 ? Interpolation::SimpleCurve : Interpolation::Linear,
                                std::move(start), std::move(end), timing.timestep));
  });
  FingerPool::shared().record(n) = FingerRecord{point.x, point.y, Phase::Moved, pressure, twist, mask};

  TouchStream next = s;
  next.x = point.x;
  next.y = point.y;
  next.pressure = pressure;
  next.twist = twist;
  next.mask = mask;
  pushStream(L, next);
  return timing.duration > kShortestMoveWait ? waitThenReturn(L, timing.duration, 1) : 1;
}

int streamOff(lua_State* L) {
  const TouchStream& s = *checkStream(L);
  const int n = checkFingerDown(L, s.finger);
  const CGPoint point{optTruncated(L, 2, s.x), optTruncated(L, 3, s.y)};
  const auto mask = static_cast<std::uint32_t>(luaL_optinteger(L, 4, s.mask));
  const ScreenSpace space = currentScreenSpace(L);
  FingerPool& pool = FingerPool::shared();
  runNative(L, [&] {
    Hand touches;
    touches.push_back(fingerEntry(space, n, Phase::Ended, point, servicePressure(s.pressure), serviceTwist(s.twist),
                                  mask));
    appendRecordedEntries(space, pool, n, touches);
    sendEvent(plainEvent(kLiftTimeOffset, std::move(touches)));
  });
  FingerRecord& record = pool.record(n);
  record.x = point.x;
  record.y = point.y;
  record.phase = Phase::Ended;
  record.mask = mask;
  pool.release(n);
  return 0;
}

int luaSleep(lua_State* L) {
  if (luaL_testudata(L, 1, kStreamMetatable)) return streamSleep(L);
  return waitThenReturn(L, luaL_checknumber(L, 1), 0);
}

int luaMsleep(lua_State* L) {
  if (luaL_testudata(L, 1, kStreamMetatable)) return streamMsleep(L);
  return waitThenReturn(L, luaL_checknumber(L, 1) / 1000, 0);
}

void registerStreamMetatable(lua_State* L) {
  if (luaL_newmetatable(L, kStreamMetatable)) {
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_setfuncs(L, kStreamMethods, 0);
  }
  lua_pop(L, 1);
}

TouchStream* pushStream(lua_State* L, const TouchStream& stream) {
  auto* copy = new (lua_newuserdata(L, sizeof(TouchStream))) TouchStream(stream);
  luaL_setmetatable(L, kStreamMetatable);
  return copy;
}

}  // namespace znt::touch
