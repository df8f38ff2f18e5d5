// Touch streams: value semantics, interpolated moves, press, off, waits and
// coroutines.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "finger_pool.h"
#include "touch_fixture.h"
#include "touch_lua.h"
#include "touch_stream.h"
#include "wait.h"

namespace znt::touch::testing {
namespace {

using TouchStreams = TouchTest;

// The only event of a record.
const Value& eventOf(const Value& record) { return record["events"]->asArray()->at(0); }
const Value& onlyEntry(const Value& plainEvent) { return plainEvent["touches"]->asArray()->at(0); }
double number(const Value& dictionary, const char* key) { return dictionary[key]->asNumber()->toDouble(); }

TEST(MoveTiming, DurationAndTimestepFollowStepLengthAndDelay) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* name;
    double stepLength, stepDelay, distance;
    double timestep, duration;
  };
  const Row rows[] = {
      {"defaults over 200 px", 2, 0.16, 200, 0.00016, 0.016},
      {"10 px steps of 5 ms over 100 px", 10, 5, 100, 0.005, 0.05},
      {"no distance", 2, 0.16, 0, 0.00016, 0},
      {"step length 0 jumps", 0, 0.16, 200, 0.00016, 0},
      {"negative step length jumps", -3, 0.16, 200, 0.00016, 0},
      {"NaN step length jumps", nan, 0.16, 200, 0.00016, 0},
      {"infinite step length jumps", inf, 0.16, 200, 0.00016, 0},
      {"negative step delay counts as 0", 2, -5, 200, 0, 0},
      {"NaN step delay counts as 0", 2, nan, 200, 0, 0},
      {"zero step delay", 2, 0, 200, 0, 0},
      {"infinite step delay is the longest wait", 2, inf, 200, kLongestWait, kLongestWait},
      {"tiny step length is the longest wait", 1e-300, 0.16, 200, 0.00016, kLongestWait},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const MoveTiming timing = moveTiming(row.stepLength, row.stepDelay, row.distance);
    EXPECT_DOUBLE_EQ(timing.timestep, row.timestep);
    EXPECT_DOUBLE_EQ(timing.duration, row.duration);
  }
}

TEST_F(TouchStreams, AMoveSendsOneInterpolatedEventWithItsFinger) {
  ASSERT_EQ(run("touch.on(1, 300, 450) s = touch.on(0, 0)"), "");
  takeCalls();
  const double elapsed = timed("t = s:move(200, 0)");
  const auto records = takeRecords();
  ASSERT_EQ(records.size(), 1u);
  expectNumberKinds(records[0]);
  EXPECT_EQ(records[0], record({Value(Dictionary{
                            {"coordinateSpace", "content"},
                            {"timeOffset", 0.0},
                            {"inputType", "hand"},
                            {"interpolate", "linear"},
                            {"startEvent", plain(0, {entry(2, "moved", 0, 0, 0, 90)})},
                            {"endEvent", plain(0.016, {entry(2, "moved", 200.0 / 600, 0, 0, 90)})},
                            {"timestep", 0.00016},
                            {"touches", Array{}},
                        })}));
  // The main thread waits while the service plays the move.
  EXPECT_GE(elapsed, 0.016 - 0.001);
  EXPECT_LT(elapsed, 0.016 + 0.5);
  const FingerRecord& pooled = FingerPool::shared().record(2);
  EXPECT_EQ(pooled.x, 200);
  EXPECT_EQ(pooled.phase, Phase::Moved);
}

TEST_F(TouchStreams, AMethodNeverChangesItsReceiver) {
  ASSERT_EQ(run("s = touch.on(0, 0) t = s:move(60, 0) u = s:step_len(20):step_delay(1):animation('curve')"), "");
  takeCalls();
  // s still starts at its own position, with its own step settings.
  ASSERT_EQ(run("s:move(0, 90)"), "");
  Value event = eventOf(takeRecords().at(0));
  EXPECT_EQ(onlyEntry(*event["startEvent"])["x"]->asNumber()->toDouble(), 0);
  EXPECT_EQ(*event["interpolate"], Value("linear"));
  EXPECT_DOUBLE_EQ(number(event, "timestep"), 0.00016);
  // t moves on from where it went.
  ASSERT_EQ(run("t:move(120, 0)"), "");
  event = eventOf(takeRecords().at(0));
  EXPECT_DOUBLE_EQ(number(onlyEntry(*event["startEvent"]), "x"), 0.1);
  // u carries the settings it was given, and its own position (0, 0).
  ASSERT_EQ(run("u:move(100, 0)"), "");
  event = eventOf(takeRecords().at(0));
  EXPECT_EQ(*event["interpolate"], Value("simpleCurve"));
  EXPECT_DOUBLE_EQ(number(event, "timestep"), 0.001);
  EXPECT_DOUBLE_EQ(number(*event["endEvent"], "timeOffset"), 0.005);
  EXPECT_EQ(number(onlyEntry(*event["startEvent"]), "x"), 0);
}

TEST_F(TouchStreams, StepSettingsGiveTheirTimestepAndDuration) {
  ASSERT_EQ(run("s = touch.on(100, 100)"), "");
  takeCalls();
  const double elapsed = timed("s:step_len(10):step_delay(5):animation('curve'):move(200, 100)");
  const Value event = eventOf(takeRecords().at(0));
  EXPECT_EQ(*event["interpolate"], Value("simpleCurve"));
  EXPECT_DOUBLE_EQ(number(event, "timestep"), 0.005);
  EXPECT_DOUBLE_EQ(number(*event["endEvent"], "timeOffset"), 0.05);
  EXPECT_GE(elapsed, 0.049);
  // Defaults of the setters: step_len() is 2, step_delay() is 0.1 (not 0.16),
  // animation() is linear.
  ASSERT_EQ(run("s:step_len(10):step_delay(5):animation('curve'):step_len():step_delay():animation():move(120, 100)"),
            "");
  const Value defaults = eventOf(takeRecords().at(0));
  EXPECT_EQ(*defaults["interpolate"], Value("linear"));
  EXPECT_DOUBLE_EQ(number(defaults, "timestep"), 0.0001);
  EXPECT_DOUBLE_EQ(number(*defaults["endEvent"], "timeOffset"), 0.0001 * 20 / 2);
}

TEST_F(TouchStreams, UnsettledStepsNeverHangNorSendNonFiniteNumbers) {
  ASSERT_EQ(run("s = touch.on(0, 0)"), "");
  takeCalls();
  for (const char* chain : {"s:step_len(0)", "s:step_len(-2)", "s:step_len(0/0)", "s:step_delay(-1)",
                            "s:step_delay(0/0)", "s:step_len(math.huge)"}) {
    SCOPED_TRACE(chain);
    const double elapsed = timed(std::string(chain) + ":move(300, 400)");
    const Value event = eventOf(takeRecords().at(0));
    EXPECT_EQ(number(*event["endEvent"], "timeOffset"), 0);
    EXPECT_TRUE(std::isfinite(number(event, "timestep")));
    EXPECT_LT(elapsed, 0.5);
  }
}

TEST_F(TouchStreams, AMoveToTheSamePointHasNoDurationAndDoesNotWait) {
  ASSERT_EQ(run("s = touch.on(10, 10)"), "");
  takeCalls();
  EXPECT_LT(timed("s:move(10.7, 10.2)"), 0.01 + 0.2);
  EXPECT_EQ(number(*eventOf(takeRecords().at(0))["endEvent"], "timeOffset"), 0);
}

TEST_F(TouchStreams, MovePressureTwistAndMaskGoToTheirEvents) {
  ASSERT_EQ(run("s = touch.on(0, 0)"), "");
  takeCalls();
  ASSERT_EQ(run("s:step_delay(0):move(60, 90, 5000, -50, 7)"), "");
  const Value event = eventOf(takeRecords().at(0));
  // The start has the stream's old pressure but the new twist and mask.
  EXPECT_EQ(*event["startEvent"], plain(0, {entry(1, "moved", 0, 0, 0, -90, 7)}));
  EXPECT_EQ(*event["endEvent"], plain(0, {entry(1, "moved", 0.1, 0.1, 300, -90, 7)}));
}

TEST_F(TouchStreams, PressSendsAtTheStreamsPositionWithTheOtherFingers) {
  ASSERT_EQ(run("touch.on(1, 300, 450) s = touch.on(60, 90)"), "");
  takeCalls();
  ASSERT_EQ(run("p = s:press(10000, 100, 2)"), "");
  EXPECT_EQ(takeRecords(), std::vector<Value>{record(
                               {plain(0, {entry(2, "moved", 0.1, 0.1, 600, 180, 2), entry(1, "began", 0.5, 0.5, 0, 90)})})});
  EXPECT_EQ(FingerPool::shared().record(2).phase, Phase::Moved);
  EXPECT_EQ(FingerPool::shared().record(2).pressure, 10000);
  // The returned stream carries the pressure; the receiver keeps its own.
  ASSERT_EQ(run("p:press() s:press()"), "");
  const auto records = takeRecords();
  EXPECT_EQ(number(onlyEntry(eventOf(records.at(0))), "pressure"), 600);
  EXPECT_EQ(number(onlyEntry(eventOf(records.at(1))), "pressure"), 0);
}

TEST_F(TouchStreams, OffLiftsAtTheStreamsOwnPositionOnce) {
  ASSERT_EQ(run("touch.on(1, 300, 450) s = touch.on(60, 90) t = s:press(5000, -50):step_delay(0):move(0, 0)"), "");
  takeCalls();
  ASSERT_EQ(run("t:off()"), "");
  EXPECT_EQ(takeRecords(), std::vector<Value>{record(
                               {plain(0.03, {entry(2, "ended", 0, 0, 300, -90), entry(1, "began", 0.5, 0.5, 0, 90)})})});
  EXPECT_FALSE(FingerPool::shared().isInUse(2));
  // Every copy names the same finger, now lifted.
  EXPECT_EQ(run("s:off()"), "Finger #2 was not used");
  EXPECT_EQ(run("s:move(1, 1)"), "Finger #2 was not used");
  EXPECT_EQ(run("s:press()"), "Finger #2 was not used");
  EXPECT_EQ(run("touch.off(t)"), "Finger #2 was not used");
  // touch.off with a stream is the stream's off, with its point and mask.
  ASSERT_EQ(run("u = touch.on(0, 0) touch.off(u, -500, 30, 9)"), "");
  EXPECT_EQ(onlyEntry(eventOf(takeRecords().at(1))), entry(2, "ended", -500.0 / 600, 30.0 / 900, 0, 90, 9));
}

TEST_F(TouchStreams, ErrorsAreRaisedBeforeAnythingIsSent) {
  ASSERT_EQ(run("s = touch.on(0, 0)"), "");
  takeCalls();
  struct Row {
    const char* code;
    const char* error;
  };
  const Row rows[] = {
      {"s:move(-500, 0)", "Coordinate (-500, 0) exceeds coordinate space (600, 900)"},
      {"s:move(0)", "bad argument #2 to 'move' (number expected, got no value)"},
      {"s:animation('ease')", "bad argument #1 to 'animation' (Invalid animation, expected value: linear, curve)"},
      {"s.move(5, 1, 1)", "bad argument #1 to 'move' (touch_stream expected, got number)"},
      {"s.off({})", "bad argument #1 to 'off' (touch_stream expected, got table)"},
      {"touch.init(1) t = s:move(700, 0) touch.init(0) t:press()",
       "Coordinate (700, 0) exceeds coordinate space (600, 900)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(run(row.code), row.error);
  }
  // The last row moved the finger in landscape; nothing else was sent.
  EXPECT_EQ(takeRecords().size(), 1u);
  ASSERT_EQ(run("touch.init(0)"), "");
}

// A gesture gathers only the finger forms: streams and taps send at once,
// each carrying the fingers the gesture has put down so far.
TEST_F(TouchStreams, InsideAGestureStreamsAndTapsSendAtOnce) {
  ASSERT_EQ(run("touch.hand_begin() touch.on(1, 300, 450)"), "");
  EXPECT_TRUE(takeRecords().empty()) << "a finger form waits for hand_end";
  struct Row {
    const char* code;
    std::vector<Value> records;
  };
  const Row rows[] = {
      {"s = touch.on(60, 90)",
       {record({plain(0, {entry(2, "began", 0.1, 0.1, 0, 90), entry(1, "began", 0.5, 0.5, 0, 90)})})}},
      {"t = s:step_delay(0):move(120, 180)",
       {record({Value(Dictionary{
           {"coordinateSpace", "content"},
           {"timeOffset", 0.0},
           {"inputType", "hand"},
           {"interpolate", "linear"},
           {"startEvent", plain(0, {entry(2, "moved", 0.1, 0.1, 0, 90)})},
           {"endEvent", plain(0, {entry(2, "moved", 0.2, 0.2, 0, 90)})},
           {"timestep", 0.0},
           {"touches", Array{}},
       })})}},
      {"p = t:press(5000, 0)",
       {record({plain(0, {entry(2, "moved", 0.2, 0.2, 300, 0), entry(1, "began", 0.5, 0.5, 0, 90)})})}},
      {"touch.tap(300, 600)",
       {record({plain(0, {entry(3, "began", 0.5, 600.0 / 900, 0, 90)}),
                plain(0.03, {entry(3, "ended", 0.5, 600.0 / 900, 0, 90)})})}},
      {"p:off()",
       {record({plain(0.03, {entry(2, "ended", 0.2, 0.2, 300, 0), entry(1, "began", 0.5, 0.5, 0, 90)})})}},
      {"touch.off(1)", {}},
      {"touch.hand_end()", {record({plain(0, {entry(1, "ended", 0.5, 0.5, 0, 90)})})}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    ASSERT_EQ(run(row.code), "");
    EXPECT_EQ(takeRecords(), row.records);
  }
  EXPECT_EQ(FingerPool::shared().inUseBits(), 0u);
  EXPECT_FALSE(FingerPool::shared().gestureOpen());
}

TEST_F(TouchStreams, ToStringNamesTheFinger) {
  ASSERT_EQ(run("touch.on(1, 0, 0) s = touch.on(0, 0)"), "");
  const std::string text = eval("return tostring(s)");
  EXPECT_EQ(text.rfind("touch_stream: 0x", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 12), " <Finger #2>");
  EXPECT_LE(text.size(), std::string("touch_stream: ").size() + 31);
  // A method's new stream is a new value with a text of its own.
  EXPECT_EQ(eval("collectgarbage() local t = s:step_len(3) "
                 "return touch.is(s), tostring(t) ~= tostring(s), tostring(t):sub(-12)"),
            "true,true, <Finger #2>");
}

TEST_F(TouchStreams, CollectingAStreamLiftsNothing) {
  ASSERT_EQ(run("do local s = touch.on(0, 0) end collectgarbage() collectgarbage()"), "");
  takeCalls();
  EXPECT_TRUE(FingerPool::shared().isInUse(1));
  EXPECT_TRUE(takeCalls().empty());
}

// The stream a global names, read from its userdata.
TouchStream streamNamed(lua_State* L, const char* global) {
  lua_getglobal(L, global);
  const auto* stream = static_cast<const TouchStream*>(luaL_testudata(L, -1, kStreamMetatable));
  lua_pop(L, 1);
  EXPECT_NE(stream, nullptr) << global;
  return stream ? *stream : TouchStream{};
}

void expectSameStream(const TouchStream& a, const TouchStream& b) {
  EXPECT_EQ(a.finger, b.finger);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.pressure, b.pressure);
  EXPECT_EQ(a.twist, b.twist);
  EXPECT_EQ(a.mask, b.mask);
  EXPECT_EQ(a.stepLength, b.stepLength);
  EXPECT_EQ(a.stepDelay, b.stepDelay);
  EXPECT_EQ(a.animation, b.animation);
}

TEST_F(TouchStreams, StreamWaitsReturnAnUnchangedCopyAfterTheirTime) {
  // Every setting away from its default, so that a copy that lost one shows.
  ASSERT_EQ(run("touch.on(1, 0, 0) "
                "s = touch.on(30, 40):press(3000, -20, 6):step_len(7):step_delay(0.5):animation('curve')"),
            "");
  const TouchStream s = streamNamed(L, "s");
  EXPECT_EQ(s.finger, 2);
  EXPECT_EQ(s.pressure, 3000);
  EXPECT_EQ(s.stepLength, 7);
  EXPECT_EQ(s.animation, 1);
  ASSERT_EQ(run("a, b, c, d = s:sleep(), s:msleep(), s:delay(), touch.sleep(s, 0.001)"), "");
  for (const char* copy : {"a", "b", "c", "d"}) {
    SCOPED_TRACE(copy);
    expectSameStream(streamNamed(L, copy), s);
    EXPECT_EQ(eval(std::string("return rawequal(") + copy + ", s)"), "false");
  }
  takeCalls();
  EXPECT_GE(timed("s:msleep(30)"), 0.029);
  EXPECT_GE(timed("s:sleep(0.03)"), 0.029);
  EXPECT_GE(timed("touch.msleep(s, 30)"), 0.029);
  EXPECT_TRUE(takeRecords().empty()) << "a wait sends nothing";
}

TEST(WaitLength, WholeMicrosecondsRoundedHalfAwayFromZeroAtLeastOneCappedOnlyWhenBlocking) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* name;
    double seconds;
    double blocking, coroutine;  // microseconds
  };
  const Row rows[] = {
      {"a millisecond", 0.001, 1000, 1000},
      {"half a microsecond rounds up to 1", 0.5e-6, 1, 1},
      {"1.5 us rounds away from zero", 1.5e-6, 2, 2},
      {"2.5 us rounds away from zero, not to even", 2.5e-6, 3, 3},
      {"2.4 us rounds down", 2.4e-6, 2, 2},
      {"zero is the shortest wait", 0, 1, 1},
      {"negative is the shortest wait", -5, 1, 1},
      {"negative infinity is the shortest wait", -inf, 1, 1},
      {"NaN is the shortest wait", nan, 1, 1},
      {"the longest blocking wait", 2147.483647, 2147483647, 2147483647},
      {"one microsecond more", 2147.483648, 2147483647, 2147483648.0},
      {"an hour", 3600, 2147483647, 3.6e9},
      {"math.huge", inf, 2147483647, inf},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(waitLength(row.seconds, WaitKind::Blocking), row.blocking);
    EXPECT_EQ(waitLength(row.seconds, WaitKind::Coroutine), row.coroutine);
  }
}

// A clock the test moves by hand, in seconds.
double gFakeNow = 0;
double fakeClock() { return gFakeNow; }

TEST_F(TouchStreams, InACoroutineALongWaitLastsItsWholeLength) {
  setWaitClock(fakeClock);
  struct Row {
    const char* wait;
    double stillWaitingAt;  // seconds after the start
    double overAt;          // 0: never over
  };
  const Row rows[] = {
      {"touch.sleep(3600)", 3599.9, 3600.1},
      {"touch.msleep(3600000)", 3599.9, 3600.1},
      {"touch.sleep(2148)", 2147.6, 2148.1},
      {"touch.sleep(math.huge)", 1e300, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.wait);
    gFakeNow = 1000;
    ASSERT_EQ(run(std::string("co = coroutine.create(function() ") + row.wait + " return 'done' end)"), "");
    EXPECT_EQ(eval("return coroutine.resume(co)"), "true");
    gFakeNow = 1000 + row.stillWaitingAt;
    EXPECT_EQ(eval("return coroutine.resume(co)"), "true") << "still waiting";
    if (row.overAt > 0) {
      gFakeNow = 1000 + row.overAt;
      EXPECT_EQ(eval("return coroutine.resume(co)"), "true,done");
    }
  }
}

TEST_F(TouchStreams, PlainWaitsBlockTheMainThreadAndReturnNothing) {
  EXPECT_EQ(eval("return select('#', touch.msleep(1)), select('#', touch.sleep(0.001))"), "0,0");
  const double elapsed = timed("touch.msleep(50)");
  EXPECT_GE(elapsed, 0.049);
  EXPECT_LT(elapsed, 0.05 + 0.5);
  EXPECT_EQ(run("touch.msleep()"), "bad argument #1 to 'msleep' (number expected, got no value)");
  EXPECT_EQ(run("touch.sleep('x')"), "bad argument #1 to 'sleep' (number expected, got string)");
  // NaN and negative waits are the shortest wait, not a hang.
  EXPECT_LT(timed("touch.msleep(0/0) touch.sleep(-5)"), 0.5);
}

// Resumes a coroutine until it ends; returns the number of empty yields seen
// and leaves the last resume's results in the global `last`.
const char* kResumeAll = R"(
  function resume_all(co)
    local yields = 0
    while true do
      local results = table.pack(coroutine.resume(co))
      assert(results[1], results[2])
      if coroutine.status(co) == "dead" then
        last = results
        return yields
      end
      assert(results.n == 1, "a yield gives no values")
      yields = yields + 1
    end
  end
)";

TEST_F(TouchStreams, InACoroutineAWaitYieldsUntilItsDeadline) {
  ASSERT_EQ(run(kResumeAll), "");
  // A zero wait yields exactly once.
  EXPECT_EQ(eval("return resume_all(coroutine.create(function() touch.msleep(0) end)), last.n"), "1,1");
  // A 50 ms wait yields until 50 ms have passed, then returns nothing.
  const auto start = std::chrono::steady_clock::now();
  const std::string yields = eval("return resume_all(coroutine.create(function() return touch.msleep(50) end)), last.n");
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(elapsed, 0.049);
  EXPECT_GT(std::stoi(yields), 1) << yields;
  EXPECT_EQ(yields.substr(yields.find(',')), ",1");
  // Values passed to resume are not taken as results.
  EXPECT_EQ(eval("local co = coroutine.create(function() return touch.sleep(0) end) "
                 "coroutine.resume(co) local ok, x = coroutine.resume(co, 'a', 'b') return ok, x, coroutine.status(co)"),
            "true,nil,dead");
}

TEST_F(TouchStreams, InACoroutineAStreamComesBackFromTheLastResume) {
  ASSERT_EQ(run(kResumeAll), "");
  ASSERT_EQ(run("s = touch.on(0, 0)"), "");
  takeCalls();
  EXPECT_EQ(eval("local n = resume_all(coroutine.create(function() return s:move(200, 0) end)) "
                 "return n > 0, last.n, touch.is(last[2])"),
            "true,2,true");
  // The stream that came back is the moved one.
  ASSERT_EQ(run("last[2]:step_delay(0):move(300, 0)"), "");
  EXPECT_DOUBLE_EQ(number(onlyEntry(*eventOf(takeRecords().at(1))["startEvent"]), "x"), 200.0 / 600);
  EXPECT_EQ(eval("resume_all(coroutine.create(function() return s:msleep(5) end)) return touch.is(last[2])"), "true");
}

TEST_F(TouchStreams, ACoroutineThatCannotYieldBlocksInstead) {
  const double elapsed = timed(
      "local co = coroutine.wrap(function() "
      "  local t = {3, 1, 2} table.sort(t, function(a, b) touch.msleep(5) return a < b end) return t[1] "
      "end) assert(co() == 1)");
  EXPECT_GE(elapsed, 0.005);
}

}  // namespace
}  // namespace znt::touch::testing
