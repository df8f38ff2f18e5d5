// When the injection service fails: the script gets the service's own error,
// and the module stores nothing of the call that failed.

#include <gtest/gtest.h>

#include <string>

#include "finger_pool.h"
#include "touch_fixture.h"

namespace znt::touch::testing {
namespace {

using ServiceFailure = TouchTest;

constexpr char kFailure[] = "the injection service is not running";

TEST_F(ServiceFailure, TheErrorIsTheServicesAndNothingIsStored) {
  struct Row {
    const char* setup;  // runs with the service working
    const char* code;   // fails
    const char* again;  // runs with the service working again, as if the failed call never happened
  };
  const Row rows[] = {
      {"", "touch.on(1, 10, 10)", "touch.on(1, 10, 10) touch.off(1)"},
      {"", "s = touch.on(10, 10)", "assert(touch.on(10, 10):move(20, 20) ~= nil) touch.off(1)"},
      {"", "touch.tap(10, 10)", "assert(select('#', touch.on(1, 10, 10)) == 0) touch.off(1)"},
      {"touch.on(1, 10, 10)", "touch.move(1, 50, 60, 3000)",
       "touch.hand_begin() touch.on(2, 0, 0) touch.hand_end() touch.off(2) touch.off(1)"},
      {"touch.on(1, 10, 10)", "touch.off(1)", "touch.off(1)"},
      {"t = touch.on(10, 10)", "t:press(8000)", "t:off()"},
      {"t = touch.on(10, 10)", "t:off()", "t:off()"},
      {"touch.hand_begin() touch.on(1, 10, 10)", "touch.hand_end()", "touch.hand_end() touch.off(1)"},
      {"", "key.press_home()", "key.press_home()"},
      {"", "key.down('a')", "key.down('a') key.up('a')"},
      {"", "touch.show_pose(true)", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    ASSERT_EQ(run(row.setup), "");
    const std::uint32_t fingersBefore = FingerPool::shared().inUseBits();
    const FingerRecord recordBefore = FingerPool::shared().record(1);
    takeCalls();
    SimulateTouch::sharedClient().setFailure(kFailure);
    EXPECT_EQ(run(row.code), kFailure);
    SimulateTouch::sharedClient().setFailure("");
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(FingerPool::shared().inUseBits(), fingersBefore);
    const FingerRecord& recordAfter = FingerPool::shared().record(1);
    EXPECT_EQ(recordAfter.x, recordBefore.x);
    EXPECT_EQ(recordAfter.phase, recordBefore.phase);
    EXPECT_EQ(recordAfter.pressure, recordBefore.pressure);
    EXPECT_TRUE(SimulateTouch::sharedClient().heldKeys().empty());
    EXPECT_EQ(run(row.again), "");
    EXPECT_EQ(FingerPool::shared().inUseBits(), 0u);
    EXPECT_FALSE(FingerPool::shared().gestureOpen());
    FingerPool::shared().reset();
  }
}

TEST_F(ServiceFailure, ClosingTheStateFreesTheFingersEvenWhenTheLastEventFails) {
  ASSERT_EQ(run("touch.on(1, 10, 10) touch.on(2, 20, 20)"), "");
  SimulateTouch::sharedClient().setFailure(kFailure);
  closeState();
  SimulateTouch::sharedClient().setFailure("");
  EXPECT_EQ(FingerPool::shared().inUseBits(), 0u);
}

}  // namespace
}  // namespace znt::touch::testing
