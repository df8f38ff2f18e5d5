#include "wait.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <new>

namespace znt::touch {

namespace {

std::atomic<WaitClock> gWaitClock{nullptr};

double waitClockSeconds() {
  const WaitClock clock = gWaitClock.load(std::memory_order_relaxed);
  return clock ? clock() : monotonicSeconds();
}

// The wait record: lives on the waiting coroutine's stack, above the values
// the function returns, until the wait ends.
struct WaitRecord {
  double deadline = 0;  // seconds of the monotonic clock; may be +infinity
  int results = 0;
  WaitEndAction onEnd = nullptr;
  int argument = 0;
};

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

int endWait(int results, WaitEndAction onEnd, int argument) {
  if (onEnd) onEnd(argument);
  return results;
}

// The continuation of a yielded wait; ctx is the wait record's stack index.
int continueWait(lua_State* L, int /*status*/, lua_KContext ctx) {
  const int index = static_cast<int>(ctx);
  lua_settop(L, index);  // whatever the resumer passed is not ours
  const auto* record = static_cast<const WaitRecord*>(lua_touserdata(L, index));
  sleepMicroseconds(kResumePause);
  if (!(waitClockSeconds() > record->deadline)) return lua_yieldk(L, 0, ctx, continueWait);
  const WaitRecord copy = *record;  // the record goes with the stack
  lua_settop(L, index - 1);         // the results are on top again
  return endWait(copy.results, copy.onEnd, copy.argument);
}

bool onMainThread(lua_State* L) {
  const bool main = lua_pushthread(L) == 1;
  lua_pop(L, 1);
  return main;
}

}  // namespace

double waitLength(double seconds, WaitKind kind) {
  const double microseconds = std::round(seconds * 1e6);  // half away from zero
  if (!(microseconds >= 1)) return 1;                      // also NaN
  if (kind == WaitKind::Blocking && microseconds > INT32_MAX) return INT32_MAX;
  return microseconds;
}

double monotonicSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void setWaitClock(WaitClock clock) { gWaitClock.store(clock, std::memory_order_relaxed); }

void blockFor(double seconds) {
  sleepMicroseconds(static_cast<std::int64_t>(waitLength(seconds, WaitKind::Blocking)));
}

int waitThenReturn(lua_State* L, double seconds, int results, WaitEndAction onEnd, int argument) {
  if (onMainThread(L) || !lua_isyieldable(L)) {
    blockFor(seconds);
    return endWait(results, onEnd, argument);
  }
  const double deadline = waitClockSeconds() + waitLength(seconds, WaitKind::Coroutine) * 1e-6;
  new (lua_newuserdata(L, sizeof(WaitRecord))) WaitRecord{deadline, results, onEnd, argument};
  return lua_yieldk(L, 0, lua_gettop(L), continueWait);
}

}  // namespace znt::touch

