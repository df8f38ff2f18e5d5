#include "wait.h"

#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <new>

#include "finger_pool.h"

namespace znt::touch {

namespace {

// The wait record: lives on the waiting coroutine's stack until the wait ends.
struct WaitRecord {
  double deadline = 0;
  WaitEnd end = WaitEnd::Nothing;
  int tapFinger = 0;
  TouchStream stream;
};

int finishWait(lua_State* L, WaitEnd end, const TouchStream* stream, int tapFinger) {
  switch (end) {
    case WaitEnd::ReturnStream: pushStream(L, *stream); return 1;
    case WaitEnd::ReleaseTap: FingerPool::shared().release(tapFinger); return 0;
    case WaitEnd::Nothing: return 0;
  }
  return 0;
}

void sleepUntil(const timespec& deadline) {
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

void sleepMicroseconds(std::int64_t microseconds) {
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(microseconds / 1000000);
  deadline.tv_nsec += static_cast<long>(microseconds % 1000000) * 1000;
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_nsec -= 1000000000;
    ++deadline.tv_sec;
  }
  sleepUntil(deadline);
}

// The continuation of a yielded wait; ctx is the wait record's stack index.
int continueWait(lua_State* L, int /*status*/, lua_KContext ctx) {
  const int index = static_cast<int>(ctx);
  lua_settop(L, index);  // whatever the resumer passed is not ours
  const auto* record = static_cast<const WaitRecord*>(lua_touserdata(L, index));
  sleepMicroseconds(100);
  if (!(monotonicSeconds() > record->deadline)) return lua_yieldk(L, 0, ctx, continueWait);
  const WaitRecord copy = *record;  // the record goes with the stack
  lua_settop(L, index - 1);
  return finishWait(L, copy.end, &copy.stream, copy.tapFinger);
}

bool onMainThread(lua_State* L) {
  const bool main = lua_pushthread(L) == 1;
  lua_pop(L, 1);
  return main;
}

}  // namespace

std::int32_t waitMicroseconds(double seconds) {
  const double microseconds = std::round(seconds * 1e6);  // half away from zero
  if (!(microseconds >= 1)) return 1;                      // also NaN
  if (microseconds >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<std::int32_t>(microseconds);
}

double monotonicSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void blockFor(double seconds) { sleepMicroseconds(waitMicroseconds(seconds)); }

int waitThenReturn(lua_State* L, double seconds, WaitEnd end, const TouchStream* stream, int tapFinger) {
  if (onMainThread(L) || !lua_isyieldable(L)) {
    blockFor(seconds);
    return finishWait(L, end, stream, tapFinger);
  }
  auto* record = new (lua_newuserdata(L, sizeof(WaitRecord))) WaitRecord;
  record->deadline = monotonicSeconds() + waitMicroseconds(seconds) * 1e-6;
  record->end = end;
  record->tapFinger = tapFinger;
  if (stream) record->stream = *stream;
  return lua_yieldk(L, 0, lua_gettop(L), continueWait);
}

int luaSleep(lua_State* L) {
  if (luaL_testudata(L, 1, kStreamMetatable)) return streamSleep(L);
  return waitThenReturn(L, luaL_checknumber(L, 1), WaitEnd::Nothing);
}

int luaMsleep(lua_State* L) {
  if (luaL_testudata(L, 1, kStreamMetatable)) return streamMsleep(L);
  return waitThenReturn(L, luaL_checknumber(L, 1) / 1000, WaitEnd::Nothing);
}

}  // namespace znt::touch
