// What the product's interpreter gives every script besides the overlay's
// helpers, so that scripts written on the device (recordings among them) run
// as they are:
//
//   touch, key          the product's touch and key modules, required on
//                       first use of the global (nil when the device lacks
//                       them), so scripts that never touch them load nothing
//   sys.mtime()         milliseconds of the monotonic clock, an integer
//   sys.msleep(ms)      sleeps until sys.mtime() has advanced by ms (a
//                       number >= 0): an absolute deadline on the same
//                       clock, so waits in a loop do not add up their
//                       lateness (at most ms, at least ms - 1)
//
// Call after openProductHelpers (it adds to the `sys` table).
#pragma once

#include <chrono>

struct lua_State;

namespace znt::product {

void openScriptGlobals(lua_State* L);

// The absolute time, on the monotonic clock, at which sys.msleep(ms) called
// at `now` wakes: the whole millisecond of `now` plus ms.
[[nodiscard]] std::chrono::nanoseconds msleepDeadline(std::chrono::nanoseconds now, double ms);

}  // namespace znt::product
