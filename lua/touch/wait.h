// Waiting: how touch streams, taps, touch.sleep/msleep and the key module let
// time pass.
//
// A wait of t seconds is taken as whole microseconds, rounded half away from
// zero and at least 1: a NaN or negative t waits 1 microsecond. That is the
// whole policy for a wait inside a coroutine, whatever its length (an hour is
// an hour; math.huge never ends). A blocking wait also holds its count in a
// signed 32-bit number, so it is cut to 2^31 - 1 microseconds (about 35.8
// minutes): a blocked thread cannot be woken early by anyone, a coroutine can
// simply not be resumed again. waitLength() below is that policy, in one place.
//
// On the Lua state's main thread a wait blocks. It sleeps until a deadline
// on the monotonic clock (retrying after signals), so its lateness is one
// wake-up's, however long the wait.
//
// Inside a coroutine a wait yields instead, with no values, leaving a wait
// record (a full userdata holding the deadline and what to do at the end) on
// the coroutine's stack, and continues in a continuation (lua_yieldk). Each
// time the coroutine is resumed the continuation first sleeps 100
// microseconds, then looks at the clock: before the deadline it yields again,
// with no values; past it, the wait ends and the function returns the values
// it left for that (a stream wait its new stream, a tap nothing after freeing
// its finger). So even a zero wait yields once, and a resumer that resumes too
// early sees an empty yield. A coroutine that cannot yield at the point of the
// wait (one running inside a C call without a continuation, such as a
// table.sort comparator) blocks instead, since raising "attempt to yield
// across a C-call boundary" would abort the script for no reason of its own.
//
// The key module's own waits (after presses, between typed characters) always
// block.

#pragma once

#include <lua.hpp>

#include <cstdint>

namespace znt::touch {

// The longest blocking wait, in seconds: 2^31 - 1 microseconds.
inline constexpr double kLongestWait = 2147.483647;
// The continuation's pause before each look at the clock, in microseconds.
inline constexpr std::int64_t kResumePause = 100;

// Where a wait runs: blocking the thread, or yielding in a coroutine.
enum class WaitKind { Blocking, Coroutine };

// The length of a wait of `seconds`, in whole microseconds (see above): at
// least 1; at most 2^31 - 1 for a blocking wait; +infinity possible in a
// coroutine.
[[nodiscard]] double waitLength(double seconds, WaitKind kind);

// Seconds of the monotonic clock.
[[nodiscard]] double monotonicSeconds();

// Blocks the calling thread for a wait of `seconds`.
void blockFor(double seconds);

// Runs when a wait ends, with the argument given with it (a tap frees its
// finger). Must not raise.
using WaitEndAction = void (*)(int argument);

// Ends a Lua C function with a wait: `return waitThenReturn(L, t, n)`. The top
// `results` values of the stack are what the function returns once the wait
// is over; `onEnd`, when given, runs just before. Blocks or yields as
// described above; the result is the function's result count.
int waitThenReturn(lua_State* L, double seconds, int results, WaitEndAction onEnd = nullptr, int argument = 0);

// The clock that a coroutine's wait sets its deadline by and looks at when
// resumed: monotonicSeconds() unless a test has put its own in its place
// (nullptr puts the monotonic clock back). Blocking waits always sleep on
// the monotonic clock.
using WaitClock = double (*)();
void setWaitClock(WaitClock clock);

}  // namespace znt::touch
