// sys.msleep's deadline: counted from the whole millisecond sys.mtime shows,
// so that a replay polling with sys.msleep(1) wakes on each tick of its clock.

#include "script_globals.h"

#include <gtest/gtest.h>

namespace znt::product {
namespace {

using namespace std::chrono;

TEST(MsleepDeadline, CountsFromTheCurrentWholeMillisecond) {
  struct Row {
    double nowMs, ms, deadlineMs;
  };
  const Row rows[] = {
      {5.0, 1, 6.0},        // on a tick: a whole millisecond
      {5.9, 1, 6.0},        // late in a tick: up to the next one
      {5.3, 250.5, 255.5},  // fractions of the argument are kept
      {7.2, 0, 7.0},        // nothing to wait for
      {1e9 + 0.25, 1000, 1e9 + 1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.nowMs);
    const auto now = duration_cast<nanoseconds>(duration<double, std::milli>(row.nowMs));
    const auto deadline = msleepDeadline(now, row.ms);
    const double deadlineMs = duration<double, std::milli>(deadline).count();
    EXPECT_NEAR(deadlineMs, row.deadlineMs, 1e-6);
  }
}

}  // namespace
}  // namespace znt::product
