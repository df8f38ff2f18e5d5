// Waiting: how touch streams, taps, touch.sleep/msleep and the key module let
// time pass.
//
// A wait of t seconds is taken as whole microseconds, rounded half away from
// zero, at least 1 and at most 2^31 - 1 (about 35.8 minutes): a NaN or
// negative t waits 1 microsecond, a longer one is cut to the most. Both kinds
// of wait below use that same length, so neither can hang on a NaN or run
// forever.
//
// On the Lua state's main thread a wait blocks. It sleeps until a deadline
// on the monotonic clock (retrying after signals), so its lateness is one
// wake-up's, however long the wait.
//
// Inside a coroutine a wait yields instead, with no values, leaving a wait
// record (a full userdata holding the deadline and what to hand back) on the
// coroutine's stack, and continues in a continuation (lua_yieldk). Each time
// the coroutine is resumed the continuation first sleeps 100 microseconds,
// then looks at the clock: before the deadline it yields again, with no
// values; past it, the wait ends and the function returns what it returns
// (a stream wait its stream, a tap its nothing after freeing its finger). So
// even a zero wait yields once, and a resumer that resumes too early sees an
// empty yield. A coroutine that cannot yield at the point of the wait (one
// running inside a C call without a continuation, such as a table.sort
// comparator) blocks instead, since raising "attempt to yield across a
// C-call boundary" would abort the script for no reason of its own.
//
// The key module's own waits (after presses, between typed characters) always
// block.

#pragma once

#include <lua.hpp>

#include <cstdint>

#include "touch_lua.h"

namespace znt::touch {

// The longest wait, in seconds: 2^31 - 1 microseconds.
inline constexpr double kLongestWait = 2147.483647;

// The length of a wait of `seconds`, in whole microseconds (see above).
[[nodiscard]] std::int32_t waitMicroseconds(double seconds);

// Seconds of the monotonic clock.
[[nodiscard]] double monotonicSeconds();

// Blocks the calling thread for a wait of `seconds`.
void blockFor(double seconds);

// What a wait ends with.
enum class WaitEnd {
  Nothing,       // returns no values
  ReturnStream,  // returns a new stream, a copy of the one given
  ReleaseTap,    // frees the tap's finger, returns no values
};

// Ends a Lua C function with a wait: `return waitThenReturn(L, ...)`. Blocks
// or yields as described above; the result is the function's result count.
int waitThenReturn(lua_State* L, double seconds, WaitEnd end, const TouchStream* stream = nullptr, int tapFinger = 0);

// touch.sleep(seconds) and touch.msleep(milliseconds), also key.sleep and
// key.msleep: with a stream first, the stream's sleep and msleep.
int luaSleep(lua_State* L);
int luaMsleep(lua_State* L);

}  // namespace znt::touch
