// The monotonic tick clock and its scale, as the platform's kernel offers them.
//
// Ticks count at 24 MHz from an arbitrary start (the host's monotonic clock),
// so the scale is not 1/1: nanoseconds = ticks * numer / denom, with
// numer = 125 and denom = 3. HID events are stamped with this clock, and every
// process on the machine reads the same one.

#pragma once

#include <cstdint>

extern "C" {

struct mach_timebase_info_data_t {
  std::uint32_t numer;
  std::uint32_t denom;
};
using mach_timebase_info_t = mach_timebase_info_data_t*;

// Ticks of the monotonic clock.
std::uint64_t mach_absolute_time();
// Fills in the clock's scale; returns 0 (success).
int mach_timebase_info(mach_timebase_info_t info);
}
