#include "znt/simulatetouch/simulate_touch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "znt/foundation/json.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace {

using znt::Array;
using znt::Dictionary;
using znt::SimulateTouch;
using znt::SimulateTouchCall;
using znt::Value;

class SimulateTouchTest : public znt::testing::DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    client().reset();
    logPath_ = root_ + "/calls.jsonl";
    ::setenv("ZNT_SIMULATETOUCH_LOG", logPath_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZNT_SIMULATETOUCH_LOG");
    client().setCallLogCapacity(4096);
    client().reset();
    DeviceRootTest::TearDown();
  }
  static SimulateTouch& client() { return SimulateTouch::sharedClient(); }

  std::string logPath_;
};

TEST_F(SimulateTouchTest, EveryKindOfCallIsOneJsonLineInTheLogFile) {
  const Value record = Dictionary{{"events", Array{Dictionary{{"timeOffset", 0.0},
                                                             {"touches", Array{Dictionary{{"id", std::int32_t{1}},
                                                                                         {"mask", std::uint32_t{7}},
                                                                                         {"x", 0.5}}}}}}}};
  client().sendEventStream(record);
  client().setShouldShowTouches(true);
  client().keyPress("a");
  client().otherPageUsagePress(7, 40);
  client().menuDoublePress();
  client().keyDown("\xff" "b");

  EXPECT_EQ(znt::testing::readFile(logPath_),
            "{\"op\":\"sendEventStream:\",\"args\":[{\"events\":[{\"timeOffset\":0.0,\"touches\":"
            "[{\"id\":1,\"mask\":7,\"x\":0.5}]}]}]}\n"
            "{\"op\":\"setShouldShowTouches:\",\"args\":[true]}\n"
            "{\"op\":\"keyPress:\",\"args\":[\"a\"]}\n"
            "{\"op\":\"otherPage:usagePress:\",\"args\":[7,40]}\n"
            "{\"op\":\"menuDoublePress\",\"args\":[]}\n"
            "{\"op\":\"keyDown:\",\"args\":[\"\xEF\xBF\xBD" "b\"]}\n");

  const auto calls = client().calls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0], (SimulateTouchCall{"sendEventStream:", {record}}));
  EXPECT_EQ(calls[5], (SimulateTouchCall{"keyDown:", {Value("\xff" "b")}}));  // the bytes as given
}

// A record in the service's own form reads back, in the call log and in the
// log file, as the value tree written out by hand: every key in its order,
// every number in its kind.
TEST_F(SimulateTouchTest, ATouchRecordReadsBackAsItsValueTree) {
  using znt::TouchEntry;
  using znt::TouchEvent;
  using znt::TouchPhase;
  const TouchEntry began{1, TouchPhase::Began, 0.5, 0.25, 0, 90, 0xFFFFFFFFu};
  const TouchEntry moved{2, TouchPhase::Moved, 0.125, 1, 600, -180, 16};
  TouchEvent plain{0.03, {began, moved}, znt::TouchInterpolation::None, {}, 0};
  TouchEvent curve{0, {}, znt::TouchInterpolation::SimpleCurve,
                   {TouchEvent{0, {moved}, {}, {}, 0}, TouchEvent{0.5, {began}, {}, {}, 0}}, 0.005};
  client().sendEventStream(znt::TouchRecord{{plain, curve}});

  auto entry = [](std::int32_t finger, const char* phase, double x, double y, double pressure, double twist,
                  std::uint32_t mask) {
    return Value(Dictionary{{"id", finger}, {"finger", finger}, {"inputType", "finger"}, {"phase", phase},
                            {"x", x}, {"y", y}, {"pressure", pressure}, {"twist", twist}, {"mask", mask},
                            {"minorRadius", 0.03}, {"majorRadius", 0.04}});
  };
  auto hand = [](double offset, Array touches) {
    return Value(Dictionary{{"coordinateSpace", "content"}, {"timeOffset", offset}, {"inputType", "hand"},
                            {"touches", std::move(touches)}});
  };
  const Value e1 = entry(1, "began", 0.5, 0.25, 0.0, 90.0, 0xFFFFFFFFu);
  const Value e2 = entry(2, "moved", 0.125, 1.0, 600.0, -180.0, 16);
  const Value expected = Dictionary{
      {"events", Array{hand(0.03, {e1, e2}),
                       Dictionary{{"coordinateSpace", "content"}, {"timeOffset", 0.0}, {"inputType", "hand"},
                                  {"interpolate", "simpleCurve"}, {"startEvent", hand(0, {e2})},
                                  {"endEvent", hand(0.5, {e1})}, {"timestep", 0.005}, {"touches", Array{}}}}}};

  const auto calls = client().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (SimulateTouchCall{"sendEventStream:", {expected}}));
  EXPECT_EQ(znt::testing::readFile(logPath_), *znt::jsonFromValue(Dictionary{{"op", "sendEventStream:"},
                                                                              {"args", Array{expected}}}) +
                                                   "\n");
  // Equality of values does not see number kinds; the text does.
  const std::string line = znt::testing::readFile(logPath_);
  EXPECT_NE(line.find(R"({"id":2,"finger":2,"inputType":"finger","phase":"moved","x":0.125,"y":1.0,)"
                      R"("pressure":600.0,"twist":-180.0,"mask":16,"minorRadius":0.03,"majorRadius":0.04})"),
            std::string::npos)
      << line;
}

TEST_F(SimulateTouchTest, WithoutTheVariableNothingIsWritten) {
  ::unsetenv("ZNT_SIMULATETOUCH_LOG");
  client().powerPress();
  EXPECT_EQ(client().calls().size(), 1u);
  EXPECT_FALSE(std::ifstream(logPath_).good());
}

TEST_F(SimulateTouchTest, HeldKeysFollowDownsUpsAndReleaseEveryKeys) {
  client().keyDown("a");
  client().powerDown();
  client().otherPageUsageDown(12, 0xe9);
  EXPECT_EQ(client().heldKeys(), (std::set<std::string>{"a", "power", "12:233"}));
  client().keyUp("a");
  client().powerUp();
  EXPECT_EQ(client().heldKeys(), (std::set<std::string>{"12:233"}));
  client().releaseEveryKeys();
  EXPECT_TRUE(client().heldKeys().empty());
  EXPECT_EQ(client().calls().back().op, "releaseEveryKeys");
}

TEST_F(SimulateTouchTest, TheInProcessLogKeepsTheMostRecentCalls) {
  client().setCallLogCapacity(2);
  client().menuPress();
  client().mutePress();
  client().snapshotPress();
  const auto calls = client().calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].op, "mutePress");
  EXPECT_EQ(calls[1].op, "snapshotPress");
  // The file still gets everything.
  EXPECT_EQ(znt::testing::readFile(logPath_).find("menuPress") != std::string::npos, true);
}

TEST_F(SimulateTouchTest, AnUnwritableLogLosesNoInProcessCall) {
  const std::string folder = root_ + "/no-such-folder/calls.jsonl";
  ::setenv("ZNT_SIMULATETOUCH_LOG", folder.c_str(), 1);
  client().toggleSpotlight();
  EXPECT_EQ(client().calls().size(), 1u);
}

}  // namespace
