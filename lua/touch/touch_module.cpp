// The `touch` module: orientation, coordinate space and finger events.
//
// Finger forms of touch.on/down, touch.move and touch.off/up act on a finger
// number of the process-wide pool (finger_pool.h); the point form of touch.on
// picks the lowest free finger and returns a touch stream. Each call sends one
// event-stream record (event_stream.h) that describes the acting finger first
// and then every other finger that is down, so the service always sees the
// whole hand. Between touch.hand_begin() and touch.hand_end() the finger forms
// only update the pool; hand_end sends the whole hand at once. Streams
// (touch_stream.cpp), taps and waits (wait.h) send at once, gesture or not.
//
// Opening the module registers the "touch_stream" metatable in the opening
// state. (Registering it only in the first state a process opens would leave
// the streams of any later state without methods; every state gets its own.)
// The finger pool needs no clearing at opening: it is zero from the start of
// the process and survives later openings.
//
// The module table's metatable (registry "touch") has a "__gc" that runs when
// the Lua state closes: it sends one last event with every finger still down,
// in its recorded phase, and frees them all. The gesture flag is left as is.

#include <algorithm>
#include <bit>
#include <utility>

#include "event_stream.h"
#include "finger_pool.h"
#include "touch_lua.h"
#include "touch_stream.h"
#include "wait.h"
#include "znt/simulatetouch/simulate_touch.h"

namespace znt::touch {

namespace {

SimulateTouchLuaBridge& bridge() { return SimulateTouchLuaBridge::sharedBridge(); }

// The event of one finger call: the acting finger's entry, then the others.
void sendFingerEvent(const ScreenSpace& space, const FingerPool& pool, double timeOffset, TouchEntry actingEntry,
                     int actingFinger) {
  Hand touches;
  touches.reserve(static_cast<std::size_t>(std::popcount(pool.inUseBits())) + 1);
  touches.push_back(actingEntry);
  appendRecordedEntries(space, pool, actingFinger, touches);
  sendEvent(plainEvent(timeOffset, std::move(touches)));
}

// One event with every finger in use, each in its recorded phase.
void sendWholeHand(const ScreenSpace& space, const FingerPool& pool) {
  Hand touches;
  appendRecordedEntries(space, pool, 0, touches);
  sendEvent(plainEvent(0, std::move(touches)));
}

// --- Orientation and coordinate space --------------------------------------

int touchInit(lua_State* L) {
  const lua_Integer orientation = luaL_checkinteger(L, 1);
  checkOrientation(L, orientation);
  lua_pushinteger(L, bridge().orientation());
  bridge().setOrientation(orientation);
  return 1;
}

template <std::int64_t kOrientation>
int touchInitFixed(lua_State* L) {
  lua_pushinteger(L, bridge().orientation());
  bridge().setOrientation(kOrientation);
  return 1;
}

int touchOrientation(lua_State* L) {
  lua_pushinteger(L, bridge().orientation());
  return 1;
}

int touchSize(lua_State* L) {
  const ScreenSpace space = currentScreenSpace(L);
  lua_pushinteger(L, wholeNumber(space.width));
  lua_pushinteger(L, wholeNumber(space.height));
  return 2;
}

int touchRotateXY(lua_State* L) {
  const CGPoint point{checkTruncated(L, 1), checkTruncated(L, 2)};
  const ScreenSpace space = currentScreenSpace(L);
  checkCoordinate(L, space, point);
  const lua_Integer to = luaL_checkinteger(L, 3);
  checkOrientation(L, to);
  const CGPoint rotated = space.rotate(point, to);
  lua_pushinteger(L, wholeNumber(rotated.x));
  lua_pushinteger(L, wholeNumber(rotated.y));
  return 2;
}

int touchIs(lua_State* L) {
  lua_pushboolean(L, luaL_testudata(L, 1, kStreamMetatable) != nullptr);
  return 1;
}

// --- Finger events ---------------------------------------------------------

// touch.on(finger, x, y[, mask]) and touch.on(x, y).
int touchOn(lua_State* L) {
  const bool fingerForm = lua_gettop(L) >= 3;
  lua_Integer finger = 0;
  CGPoint point;
  std::uint32_t mask = 0;
  if (fingerForm) {
    finger = luaL_checkinteger(L, 1);
    point = {checkTruncated(L, 2), checkTruncated(L, 3)};
    mask = static_cast<std::uint32_t>(luaL_optinteger(L, 4, 0));
  } else {
    point = {checkTruncated(L, 1), checkTruncated(L, 2)};
  }
  const ScreenSpace space = currentScreenSpace(L);
  checkCoordinate(L, space, point);

  FingerPool& pool = FingerPool::shared();
  int n = 0;
  if (fingerForm) {
    n = checkFingerNumber(L, finger);
    if (pool.isInUse(n)) luaL_error(L, "Finger #%I was used", finger);
  } else {
    n = pool.lowestFree();
    if (n == 0) luaL_error(L, "Finger pool overflow");
  }
  if (!fingerForm || !pool.gestureOpen()) {
    runNative(L, [&] {
      sendFingerEvent(space, pool, 0, fingerEntry(space, n, Phase::Began, point, 0, kDefaultServiceTwist, mask), n);
    });
  }
  pool.take(n);
  pool.record(n) = FingerRecord{point.x, point.y, Phase::Began, 0, kDefaultTwist, mask};
  if (fingerForm) return 0;
  TouchStream stream;
  stream.finger = n;
  stream.x = point.x;
  stream.y = point.y;
  pushStream(L, stream);
  return 1;
}

// touch.move(finger, x, y[, pressure[, twist[, mask]]]), or a stream's move.
int touchMove(lua_State* L) {
  if (luaL_testudata(L, 1, kStreamMetatable)) return streamMove(L);
  const CGPoint point{checkTruncated(L, 2), checkTruncated(L, 3)};
  const ScreenSpace space = currentScreenSpace(L);
  checkCoordinate(L, space, point);
  const int n = checkFingerDown(L, luaL_checkinteger(L, 1));
  FingerPool& pool = FingerPool::shared();
  FingerRecord& record = pool.record(n);
  const double pressure = luaL_optnumber(L, 4, record.pressure);
  const double twist = luaL_optnumber(L, 5, record.twist);
  const auto mask = static_cast<std::uint32_t>(luaL_optinteger(L, 6, record.mask));
  if (!pool.gestureOpen()) {
    runNative(L, [&] {
      sendFingerEvent(space, pool, 0,
                      fingerEntry(space, n, Phase::Moved, point, servicePressure(pressure), serviceTwist(twist), mask),
                      n);
    });
  }
  record = FingerRecord{point.x, point.y, Phase::Moved, pressure, twist, mask};
  return 0;
}

// touch.off(finger[, x[, y[, mask]]]), or a stream's off. No coordinate
// check: a finger may be lifted anywhere.
int touchOff(lua_State* L) {
  if (luaL_testudata(L, 1, kStreamMetatable)) return streamOff(L);
  const int n = checkFingerDown(L, luaL_checkinteger(L, 1));
  FingerPool& pool = FingerPool::shared();
  FingerRecord& record = pool.record(n);
  const CGPoint point{optTruncated(L, 2, record.x), optTruncated(L, 3, record.y)};
  const auto mask = static_cast<std::uint32_t>(luaL_optinteger(L, 4, record.mask));
  const ScreenSpace space = currentScreenSpace(L);
  const bool send = !pool.gestureOpen();
  if (send) {
    runNative(L, [&] {
      sendFingerEvent(space, pool, kLiftTimeOffset,
                      fingerEntry(space, n, Phase::Ended, point, 0, kLiftServiceTwist, mask), n);
    });
  }
  record.x = point.x;
  record.y = point.y;
  record.phase = Phase::Ended;
  record.mask = mask;
  if (send) pool.release(n);  // in a gesture, hand_end releases it
  return 0;
}

int touchHandBegin(lua_State* L) {
  FingerPool& pool = FingerPool::shared();
  if (pool.gestureOpen()) luaL_error(L, "touch.hand_end expected");
  pool.setGestureOpen(true);
  return 0;
}

int touchHandEnd(lua_State* L) {
  FingerPool& pool = FingerPool::shared();
  if (!pool.gestureOpen()) luaL_error(L, "touch.hand_begin expected");
  const ScreenSpace space = currentScreenSpace(L);
  runNative(L, [&] { sendWholeHand(space, pool); });
  pool.setGestureOpen(false);
  for (int finger = 1; finger <= kFingerCount; ++finger) {
    if (pool.isInUse(finger) && pool.record(finger).phase == Phase::Ended) pool.release(finger);
  }
  return 0;
}

// --- Waits, taps and the pose display ---------------------------------------

void releaseTapFinger(int finger) { FingerPool::shared().release(finger); }

// touch.tap(x, y[, duration[, delay]]): press and release in one record, the
// release scheduled by its time offset; the finger stays taken until the tap
// and its delay are over. A duration that is negative or NaN counts as 0 and
// one beyond the longest wait as the longest wait, so that the release never
// comes before the press and every offset sent is finite.
int touchTap(lua_State* L) {
  const CGPoint point{checkTruncated(L, 1), checkTruncated(L, 2)};
  const ScreenSpace space = currentScreenSpace(L);
  checkCoordinate(L, space, point);
  const double durationMs = luaL_optnumber(L, 3, 30);
  const double delayMs = luaL_optnumber(L, 4, 0);
  const double duration = durationMs > 0 ? std::min(durationMs / 1000, kLongestWait) : 0;
  FingerPool& pool = FingerPool::shared();
  const int n = pool.lowestFree();
  if (n == 0) luaL_error(L, "Finger pool overflow");
  runNative(L, [&] {
    std::vector<TouchEvent> events;
    events.push_back(plainEvent(0, {fingerEntry(space, n, Phase::Began, point, 0, kDefaultServiceTwist, 0)}));
    events.push_back(plainEvent(duration, {fingerEntry(space, n, Phase::Ended, point, 0, kDefaultServiceTwist, 0)}));
    SimulateTouch::sharedClient().sendEventStream(eventStream(std::move(events)));
  });
  pool.take(n);
  pool.record(n) = FingerRecord{point.x, point.y, Phase::Ended, 0, kDefaultTwist, 0};
  const double wait = duration + (delayMs > 0 ? delayMs / 1000 : 0);
  return waitThenReturn(L, wait, 0, releaseTapFinger, n);
}

int touchShowPose(lua_State* L) {
  luaL_checktype(L, 1, LUA_TBOOLEAN);
  const bool show = lua_toboolean(L, 1);
  runNative(L, [&] { SimulateTouch::sharedClient().setShouldShowTouches(show); });
  return 0;
}

// The module table's "__gc": the last event of the state, then every finger
// free. The fingers are freed first, so that a failing send (an error that
// closing the state does not report) cannot leave them taken. The service
// then plays what it still holds (a lift due 30 ms after the script's last
// touch.off): the interpreter may unload this library next.
int collectTouch(lua_State* L) {
  FingerPool& pool = FingerPool::shared();
  const FingerPool hand = pool;
  pool.releaseAll();
  const ScreenSpace space = currentScreenSpace(L);
  runNative(L, [&] { sendWholeHand(space, hand); });
  SimulateTouch::sharedClient().finishPlaying();
  return 0;
}

const luaL_Reg kTouchFunctions[] = {
    {"init", touchInit},
    {"init_home_on_bottom", touchInitFixed<kOrientationHomeOnBottom>},
    {"init_home_on_right", touchInitFixed<kOrientationHomeOnRight>},
    {"init_home_on_left", touchInitFixed<kOrientationHomeOnLeft>},
    {"init_home_on_top", touchInitFixed<kOrientationHomeOnTop>},
    {"orientation", touchOrientation},
    {"size", touchSize},
    {"rotate_xy", touchRotateXY},
    {"is", touchIs},
    {"on", touchOn},
    {"down", touchOn},
    {"move", touchMove},
    {"off", touchOff},
    {"up", touchOff},
    {"sleep", luaSleep},
    {"msleep", luaMsleep},
    {"hand_begin", touchHandBegin},
    {"hand_end", touchHandEnd},
    {"tap", touchTap},
    {"show_pose", touchShowPose},
    {nullptr, nullptr},
};

}  // namespace

}  // namespace znt::touch

ZNT_LUA_EXPORT int luaopen_touch(lua_State* L) {
  using namespace znt::touch;
  registerStreamMetatable(L);

  lua_newtable(L);
  luaL_newmetatable(L, kTouchMetatable);
  lua_pushcfunction(L, collectTouch);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);

  lua_pushstring(L, kVersion);
  lua_setfield(L, -2, "_VERSION");
  static constexpr std::pair<const char*, lua_Integer> kConstants[] = {
      {"ORIENTATION_HOME_ON_BOTTOM", znt::kOrientationHomeOnBottom},
      {"ORIENTATION_HOME_ON_RIGHT", znt::kOrientationHomeOnRight},
      {"ORIENTATION_HOME_ON_LEFT", znt::kOrientationHomeOnLeft},
      {"ORIENTATION_HOME_ON_TOP", znt::kOrientationHomeOnTop},
  };
  for (const auto& [name, value] : kConstants) {
    lua_pushinteger(L, value);
    lua_setfield(L, -2, name);
  }
  luaL_setfuncs(L, kTouchFunctions, 0);
  return 1;
}
