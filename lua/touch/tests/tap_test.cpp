// touch.tap and touch.show_pose.

#include <gtest/gtest.h>

#include <string>

#include "finger_pool.h"
#include "touch_fixture.h"

namespace znt::touch::testing {
namespace {

using Taps = TouchTest;

TEST_F(Taps, ATapSendsPressAndReleaseInOneRecordAndHoldsItsFinger) {
  const double elapsed = timed("touch.tap(60, 90)");
  const auto records = takeRecords();
  ASSERT_EQ(records.size(), 1u);
  expectNumberKinds(records[0]);
  EXPECT_EQ(records[0], record({plain(0, {entry(1, "began", 0.1, 0.1, 0, 90)}),
                                plain(0.03, {entry(1, "ended", 0.1, 0.1, 0, 90)})}));
  EXPECT_GE(elapsed, 0.029);
  EXPECT_LT(elapsed, 0.03 + 0.5);
  EXPECT_EQ(FingerPool::shared().inUseBits(), 0u);
  const FingerRecord& pooled = FingerPool::shared().record(1);
  EXPECT_EQ(pooled.phase, Phase::Ended);
  EXPECT_EQ(pooled.twist, 50);
}

TEST_F(Taps, DurationAndDelayAreMilliseconds) {
  struct Row {
    const char* call;
    double release;  // offset of the second event
    double wait;     // the least the call takes
  };
  const Row rows[] = {
      {"touch.tap(60, 90, 100, 50)", 0.1, 0.15},
      {"touch.tap(60, 90, 40, -250)", 0.04, 0.04},  // a negative delay adds nothing
      {"touch.tap(60, 90, -20)", 0, 0},             // a negative duration counts as 0
      {"touch.tap(60, 90, 0/0, 0/0)", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    const double elapsed = timed(row.call);
    const Value second = takeRecords().at(0)["events"]->asArray()->at(1);
    EXPECT_DOUBLE_EQ(second["timeOffset"]->asNumber()->toDouble(), row.release);
    EXPECT_GE(elapsed, row.wait - 0.001);
    EXPECT_LT(elapsed, row.wait + 0.5);
  }
}

TEST_F(Taps, ATapTakesTheLowestFreeFingerAndFreesIt) {
  ASSERT_EQ(run("touch.on(1, 0, 0)"), "");
  takeCalls();
  ASSERT_EQ(run("touch.tap(60, 90)"), "");
  const Value first = takeRecords().at(0)["events"]->asArray()->at(0)["touches"]->asArray()->at(0);
  EXPECT_EQ(*first["finger"], Value(2));
  EXPECT_EQ(FingerPool::shared().inUseBits(), 0b1u);

  ASSERT_EQ(run("for f = 2, 30 do touch.on(f, 0, 0) end"), "");
  takeCalls();
  EXPECT_EQ(run("touch.tap(60, 90)"), "Finger pool overflow");
  EXPECT_EQ(run("touch.tap(-60, 90)"), "Coordinate (-60, 90) exceeds coordinate space (600, 900)");
  EXPECT_EQ(run("touch.tap(60)"), "bad argument #2 to 'tap' (number expected, got no value)");
  EXPECT_TRUE(takeCalls().empty());
}

TEST_F(Taps, InACoroutineTheFingerIsHeldUntilTheResumeThatEndsTheTap) {
  ASSERT_EQ(run("co = coroutine.create(function() touch.tap(60, 90, 20) return 'done' end) "
                "assert(coroutine.resume(co))"),
            "");
  EXPECT_EQ(FingerPool::shared().inUseBits(), 0b1u);
  takeCalls();
  // Meanwhile the tap's finger is taken, and others see it ended.
  ASSERT_EQ(run("touch.on(2, 0, 0)"), "");
  const Array touches = *takeRecords().at(0)["events"]->asArray()->at(0)["touches"]->asArray();
  ASSERT_EQ(touches.size(), 2u);
  EXPECT_EQ(touches[1], entry(1, "ended", 0.1, 0.1, 0, 90));
  EXPECT_EQ(eval("touch.msleep(25) return coroutine.resume(co)"), "true,done");
  EXPECT_EQ(FingerPool::shared().inUseBits(), 0b10u);
}

TEST_F(Taps, ShowPoseSwitchesTheServicesDisplay) {
  ASSERT_EQ(run("touch.show_pose(true)"), "");
  EXPECT_TRUE(SimulateTouch::sharedClient().shouldShowTouches());
  ASSERT_EQ(run("touch.show_pose(false)"), "");
  EXPECT_EQ(takeCalls(), (std::vector<SimulateTouchCall>{{"setShouldShowTouches:", {Value(true)}},
                                                          {"setShouldShowTouches:", {Value(false)}}}));
  EXPECT_EQ(run("touch.show_pose(1)"), "bad argument #1 to 'show_pose' (boolean expected, got number)");
  EXPECT_EQ(run("touch.show_pose()"), "bad argument #1 to 'show_pose' (boolean expected, got no value)");
  EXPECT_TRUE(takeCalls().empty());
}

}  // namespace
}  // namespace znt::touch::testing
