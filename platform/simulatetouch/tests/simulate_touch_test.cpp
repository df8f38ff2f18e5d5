#include "znt/simulatetouch/simulate_touch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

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
