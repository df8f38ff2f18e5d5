// Finger events, finger choice, gestures and the module collector.

#include <gtest/gtest.h>

#include <string>

#include "finger_pool.h"
#include "touch_fixture.h"

namespace znt::touch::testing {
namespace {

using FingerEvents = TouchTest;

// The touches of the only event of a record.
Array touchesOf(const Value& record) {
  const Value& event = record["events"]->asArray()->at(0);
  return *event["touches"]->asArray();
}

TEST_F(FingerEvents, OnMoveOffSendTheActingFingerThenTheOthers) {
  ASSERT_EQ(run("touch.on(1, 300, 450)"), "");
  ASSERT_EQ(run("touch.on(2, 60, 90, 5)"), "");
  ASSERT_EQ(run("touch.move(1, 150.9, 225.9, 100, -150, 3)"), "");
  ASSERT_EQ(run("touch.off(2)"), "");
  ASSERT_EQ(run("touch.off(1, 0, 0)"), "");
  const auto records = takeRecords();
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0], record({plain(0, {entry(1, "began", 0.5, 0.5, 0, 90)})}));
  EXPECT_EQ(records[1], record({plain(0, {entry(2, "began", 0.1, 0.1, 0, 90, 5), entry(1, "began", 0.5, 0.5, 0, 90)})}));
  EXPECT_EQ(records[2], record({plain(0, {entry(1, "moved", 0.25, 0.25, 6, -180, 3),
                                          entry(2, "began", 0.1, 0.1, 0, 90, 5)})}));
  // The lifted finger: pressure and twist 0; the other keeps its recorded values.
  EXPECT_EQ(records[3], record({plain(0.03, {entry(2, "ended", 0.1, 0.1, 0, 0, 5),
                                             entry(1, "moved", 0.25, 0.25, 6, -180, 3)})}));
  EXPECT_EQ(records[4], record({plain(0.03, {entry(1, "ended", 0, 0, 0, 0, 3)})}));
  EXPECT_EQ(FingerPool::shared().inUseBits(), 0u);
}

TEST_F(FingerEvents, MoveDefaultsToTheRecordedPressureTwistAndMask) {
  ASSERT_EQ(run("touch.on(1, 0, 0, 9) touch.move(1, 60, 90)"), "");
  EXPECT_EQ(takeRecords().at(1), record({plain(0, {entry(1, "moved", 0.1, 0.1, 0, 90, 9)})}));
  ASSERT_EQ(run("touch.move(1, 60, 90, 5000, -50, 1) touch.move(1, 0, 0)"), "");
  EXPECT_EQ(takeRecords().at(1), record({plain(0, {entry(1, "moved", 0, 0, 300, -90, 1)})}));
  const FingerRecord& r = FingerPool::shared().record(1);
  EXPECT_EQ(r.pressure, 5000);
  EXPECT_EQ(r.twist, -50);
  EXPECT_EQ(r.phase, Phase::Moved);
}

TEST_F(FingerEvents, PointsAreTruncatedAndStoredInScriptCoordinates) {
  ASSERT_EQ(run("touch.on(1, 0, 0) touch.move(1, 10.9, 20.9)"), "");
  EXPECT_EQ(FingerPool::shared().record(1).x, 10);
  EXPECT_EQ(FingerPool::shared().record(1).y, 20);
  EXPECT_EQ(takeRecords().at(1), record({plain(0, {entry(1, "moved", 10.0 / 600, 20.0 / 900, 0, 90)})}));
  // off without a point lifts the finger where it last was, and may lift it
  // outside the coordinate space.
  ASSERT_EQ(run("touch.off(1)"), "");
  EXPECT_EQ(takeRecords().at(0), record({plain(0.03, {entry(1, "ended", 10.0 / 600, 20.0 / 900, 0, 0)})}));
  ASSERT_EQ(run("touch.on(1, 0, 0) touch.off(1, -500, -500)"), "");
  EXPECT_EQ(touchesOf(takeRecords().at(1)).at(0), entry(1, "ended", -500.0 / 600, -500.0 / 900, 0, 0));
}

TEST_F(FingerEvents, ARotatedTouchReachesTheSameNativeSpot) {
  // The native point (150, 300) seen from each orientation.
  const char* scripts[] = {
      "touch.init(0) touch.on(1, 150, 300) touch.off(1)",
      "touch.init(1) touch.on(1, 300, 450) touch.off(1)",
      "touch.init(2) touch.on(1, 600, 150) touch.off(1)",
      "touch.init(3) touch.on(1, 450, 600) touch.off(1)",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    ASSERT_EQ(run(script), "");
    EXPECT_EQ(touchesOf(takeRecords().at(0)).at(0), entry(1, "began", 0.25, 1.0 / 3, 0, 90));
  }
}

TEST_F(FingerEvents, TheOtherFingersAreRotatedWithTheOrientationOfTheirEvent) {
  ASSERT_EQ(run("touch.on(1, 150, 300) touch.init(1) touch.on(2, 0, 0)"), "");
  // Finger 1's recorded (150, 300) is now read as a point of orientation 1.
  EXPECT_EQ(takeRecords().at(1),
            record({plain(0, {entry(2, "began", 1, 0, 0, 90), entry(1, "began", 300.0 / 600, 150.0 / 900, 0, 90)})}));
}

TEST_F(FingerEvents, ErrorsAreRaisedBeforeAnythingIsSentOrStored) {
  ASSERT_EQ(run("touch.on(1, 100, 200) touch.on(3, 1, 1)"), "");
  takeCalls();
  struct Row {
    const char* code;
    const char* error;
  };
  const Row rows[] = {
      {"touch.on(1, 100, 200)", "Finger #1 was used"},
      {"touch.on(0, 1, 1)", "Finger pool overflow"},
      {"touch.on(31, 1, 1)", "Finger pool overflow"},
      {"touch.on(31, -500, 1)", "Coordinate (-500, 1) exceeds coordinate space (600, 900)"},
      {"touch.on(2, 1, 1, 'm')", "bad argument #4 to 'on' (number expected, got string)"},
      {"touch.on('a', 1, 1)", "bad argument #1 to 'on' (number expected, got string)"},
      {"touch.on(1)", "bad argument #2 to 'on' (number expected, got no value)"},
      {"touch.move(2, 10, 10)", "Finger #2 was not used"},
      {"touch.move(2, -500, 10)", "Coordinate (-500, 10) exceeds coordinate space (600, 900)"},
      {"touch.move(1, -500, 10)", "Coordinate (-500, 10) exceeds coordinate space (600, 900)"},
      {"touch.move(40, 10, 10)", "Finger pool overflow"},
      {"touch.move(1, 10)", "bad argument #3 to 'move' (number expected, got no value)"},
      {"touch.move(1, 10, 10, 'p')", "bad argument #4 to 'move' (number expected, got string)"},
      {"touch.off(2)", "Finger #2 was not used"},
      {"touch.off(0)", "Finger pool overflow"},
      {"touch.off(1, 'x')", "bad argument #2 to 'off' (number expected, got string)"},
      {"touch.up()", "bad argument #1 to 'up' (number expected, got no value)"},
      {"touch.hand_end()", "touch.hand_begin expected"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(run(row.code), row.error);
  }
  EXPECT_TRUE(takeCalls().empty());
  EXPECT_EQ(FingerPool::shared().inUseBits(), 0b101u);
  EXPECT_EQ(FingerPool::shared().record(1).x, 100);
}

TEST_F(FingerEvents, ThePointFormTakesTheLowestFreeFinger) {
  ASSERT_EQ(run("touch.on(1, 0, 0) touch.on(3, 0, 0)"), "");
  takeCalls();
  ASSERT_EQ(run("s = touch.on(50, 60)"), "");
  EXPECT_EQ(takeRecords().at(0), record({plain(0, {entry(2, "began", 50.0 / 600, 60.0 / 900, 0, 90),
                                                   entry(1, "began", 0, 0, 0, 90), entry(3, "began", 0, 0, 0, 90)})}));
  EXPECT_EQ(FingerPool::shared().inUseBits(), 0b111u);
  EXPECT_EQ(eval("return touch.is(s)"), "true");

  ASSERT_EQ(run("for i = 1, 27 do touch.on(i * 2, i * 2) end"), "");
  EXPECT_EQ(FingerPool::shared().lowestFree(), 0);
  takeCalls();
  EXPECT_EQ(run("touch.on(50, 60)"), "Finger pool overflow");
  EXPECT_EQ(run("touch.on(5, 0, 0)"), "Finger #5 was used");
  EXPECT_TRUE(takeCalls().empty());
  // Lifting a finger frees it for the next choice.
  ASSERT_EQ(run("touch.off(17) s2 = touch.on(1, 1)"), "");
  EXPECT_EQ(touchesOf(takeRecords().at(1)).at(0)["finger"]->asNumber()->toInt64(), 17);
}

TEST_F(FingerEvents, AGestureSendsTheWholeHandOnceAtItsEnd) {
  ASSERT_EQ(run("touch.hand_begin() touch.on(1, 60, 90) touch.on(2, 120, 180)"), "");
  EXPECT_TRUE(takeCalls().empty());
  ASSERT_EQ(run("touch.hand_end()"), "");
  EXPECT_EQ(takeRecords(),
            std::vector<Value>{record({plain(0, {entry(1, "began", 0.1, 0.1, 0, 90), entry(2, "began", 0.2, 0.2, 0, 90)})})});

  // Lifted inside a gesture: in use until its end, reported "ended" once.
  ASSERT_EQ(run("touch.hand_begin() touch.move(2, 60, 90, 10000) touch.off(1) touch.on(3, 0, 0) touch.off(3)"), "");
  EXPECT_EQ(FingerPool::shared().inUseBits(), 0b111u);
  EXPECT_EQ(run("touch.on(1, 0, 0)"), "Finger #1 was used");
  ASSERT_EQ(run("touch.hand_end()"), "");
  EXPECT_EQ(takeRecords(), std::vector<Value>{record({plain(0, {entry(1, "ended", 0.1, 0.1, 0, 90),
                                                                entry(2, "moved", 0.1, 0.1, 600, 90),
                                                                entry(3, "ended", 0, 0, 0, 90)})})});
  EXPECT_EQ(FingerPool::shared().inUseBits(), 0b010u);

  // The point form sends at once even inside a gesture.
  ASSERT_EQ(run("touch.hand_begin() touch.on(0, 0)"), "");
  EXPECT_EQ(takeRecords().size(), 1u);
  ASSERT_EQ(run("touch.hand_end()"), "");
}

TEST_F(FingerEvents, GestureBracketsMustPair) {
  EXPECT_EQ(run("touch.hand_end()"), "touch.hand_begin expected");
  ASSERT_EQ(run("touch.hand_begin()"), "");
  EXPECT_EQ(run("touch.hand_begin()"), "touch.hand_end expected");
  ASSERT_EQ(run("touch.hand_end()"), "");
  // An empty gesture still sends an event, with no touches.
  EXPECT_EQ(takeRecords(), std::vector<Value>{record({plain(0, {})})});
}

TEST_F(FingerEvents, TheCollectorSendsTheFingersStillDownAndFreesThem) {
  ASSERT_EQ(run("touch.on(4, 60, 90) touch.on(2, 120, 180) touch.move(2, 0, 0, 10000, 100) "
                "touch.hand_begin() touch.off(4)"),
            "");
  takeCalls();
  closeState();
  EXPECT_EQ(takeRecords(), std::vector<Value>{record({plain(0, {entry(2, "moved", 0, 0, 600, 180),
                                                                entry(4, "ended", 0.1, 0.1, 0, 90)})})});
  EXPECT_EQ(FingerPool::shared().inUseBits(), 0u);
  EXPECT_TRUE(FingerPool::shared().gestureOpen());  // the flag outlives the state
}

TEST_F(FingerEvents, TheCollectorSendsAnEmptyEventWhenNoFingerIsDown) {
  closeState();
  EXPECT_EQ(takeRecords(), std::vector<Value>{record({plain(0, {})})});
}

TEST_F(FingerEvents, AFingerIsFreeAgainAfterItsOff) {
  ASSERT_EQ(run("touch.on(1, 0, 0) touch.off(1) touch.on(1, 5, 5)"), "");
  EXPECT_EQ(takeRecords().size(), 3u);
}

}  // namespace
}  // namespace znt::touch::testing
