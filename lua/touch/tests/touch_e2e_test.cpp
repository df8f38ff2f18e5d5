// Scripts in the stock lua5.3 against a simulated device made by zntsim: what
// reaches the injection service's log file.

#include <gtest/gtest.h>

#include <cstdlib>

#include "lua_process.h"
#include "znt/foundation/json.h"
#include "znt/testing/commands.h"
#include "znt/testing/device_root_fixture.h"

namespace znt::touch::testing {
namespace {

class TouchEndToEnd : public znt::testing::DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    device_ = root_ + "/device";
    ASSERT_EQ(znt::testing::runZntsim("device init " + znt::testing::shellQuoted(device_) + " --screen 600x900").status,
              0);
    ::setenv("ZNT_DEVICE_ROOT", device_.c_str(), 1);
  }
  std::string device_;
};

TEST_F(TouchEndToEnd, AGestureAndARotatedTouchReachTheLogAsJsonLines) {
  const LuaRun run = runStockLua(root_, R"(
    local touch = require "touch"
    print(touch.size())
    touch.hand_begin()
    touch.on(1, 300, 450)
    touch.on(2, 60, 90, 0x10)
    touch.hand_end()
    touch.move(2, 120, 180, 5000, -50)
    touch.hand_begin()
    touch.off(1)
    touch.off(2)
    touch.hand_end()
    touch.init(touch.ORIENTATION_HOME_ON_RIGHT)
    touch.on(3, 450, 150)
    -- finger 3 stays down: the collector lifts it when the state closes
  )");
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.output, "600\t900\n");
  const std::string entry1 =
      R"({"id":1,"finger":1,"inputType":"finger","phase":"began","x":0.5,"y":0.5,"pressure":0.0,"twist":90.0,)"
      R"("mask":0,"minorRadius":0.03,"majorRadius":0.04})";
  const std::string entry2 =
      R"({"id":2,"finger":2,"inputType":"finger","phase":"began","x":0.1,"y":0.1,"pressure":0.0,"twist":90.0,)"
      R"("mask":16,"minorRadius":0.03,"majorRadius":0.04})";
  const std::vector<std::string> expected = {
      R"({"op":"sendEventStream:","args":[{"events":[{"coordinateSpace":"content","timeOffset":0.0,)"
      R"("inputType":"hand","touches":[)" + entry1 + "," + entry2 + "]}]}]}",
  };
  ASSERT_EQ(run.log.size(), 5u);
  EXPECT_EQ(run.log[0], expected[0]);

  // The rest, by value: every line is one call with one record.
  auto touches = [&](std::size_t line) {
    const auto call = valueFromJson(run.log.at(line));
    EXPECT_TRUE(call);
    EXPECT_EQ(*(*call)["op"]->asString(), "sendEventStream:");
    return *(*call)["args"]->asArray()->at(0)["events"]->asArray()->at(0)["touches"]->asArray();
  };
  auto field = [](const Value& entry, const char* key) { return (*entry[key]); };
  const Array moved = touches(1);
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(field(moved[0], "phase"), Value("moved"));
  EXPECT_EQ(field(moved[0], "pressure"), Value(300.0));
  EXPECT_EQ(field(moved[0], "twist"), Value(-90.0));
  EXPECT_EQ(field(moved[1], "finger"), Value(1));
  const Array lifted = touches(2);
  ASSERT_EQ(lifted.size(), 2u);
  EXPECT_EQ(field(lifted[0], "phase"), Value("ended"));
  EXPECT_EQ(field(lifted[1], "phase"), Value("ended"));
  // Landscape (450, 150) with the home button on the right is native (450, 450).
  const Array rotated = touches(3);
  ASSERT_EQ(rotated.size(), 1u);
  EXPECT_EQ(field(rotated[0], "x"), Value(0.75));
  EXPECT_EQ(field(rotated[0], "y"), Value(0.5));
  // The collector's last event: finger 3 still down, as recorded.
  const Array last = touches(4);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(field(last[0], "finger"), Value(3));
  EXPECT_EQ(field(last[0], "phase"), Value("began"));
}

TEST_F(TouchEndToEnd, AnErrorReachesTheScriptWithItsPosition) {
  const LuaRun run = runStockLua(root_, "local touch = require 'touch'\ntouch.on(1, 5000, 0)\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("script.lua:2: Coordinate (5000, 0) exceeds coordinate space (600, 900)"),
            std::string::npos)
      << run.errors;
  ASSERT_EQ(run.log.size(), 1u);  // only the collector's empty event
  EXPECT_NE(run.log[0].find(R"("touches":[])"), std::string::npos);
}

TEST_F(TouchEndToEnd, StreamsATapACoroutineAndKeysReachTheLog) {
  const LuaRun run = runStockLua(root_, R"(
    local touch = require "touch"
    local key = require "key"
    local s = touch.on(0, 0)
    s = s:step_len(10):step_delay(5):animation("curve"):move(100, 0)
    -- a coroutine whose wait yields while the main thread taps
    local co = coroutine.create(function() return s:msleep(200) end)
    local yields = 0
    assert(coroutine.resume(co))
    touch.tap(300, 450, 10)
    while coroutine.status(co) ~= "dead" do
      local ok, back = coroutine.resume(co)
      assert(ok, back)
      if coroutine.status(co) == "dead" then s = back else yields = yields + 1 end
    end
    print(touch.is(s), yields > 0)
    s:press(5000):off()
    key.press("Lock")
    key.down(7, 0x28)
    key.send_text("e\u{301}!")
    touch.show_pose(true)
    -- key 7/0x28 stays down: the key collector releases it
  )");
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.output, "true\ttrue\n");
  std::vector<std::string> ops;
  std::vector<Value> args;
  for (const std::string& line : run.log) {
    const auto call = valueFromJson(line);
    ASSERT_TRUE(call) << line;
    ops.push_back(*(*call)["op"]->asString());
    args.push_back(*(*call)["args"]);
  }
  // The module collectors run when the state closes, the key module's first
  // (it was opened last).
  const std::vector<std::string> expectedOps = {
      "sendEventStream:", "sendEventStream:",     "sendEventStream:", "sendEventStream:",
      "sendEventStream:", "powerPress",           "otherPage:usageDown:", "keyPress:",
      "keyPress:",        "setShouldShowTouches:", "releaseEveryKeys", "sendEventStream:"};
  ASSERT_EQ(ops, expectedOps);
  const Value& move = args[1].asArray()->at(0)["events"]->asArray()->at(0);
  EXPECT_EQ(*move["interpolate"], Value("simpleCurve"));
  EXPECT_EQ(*move["timestep"], Value(0.005));
  EXPECT_EQ(*(*move["endEvent"])["timeOffset"], Value(0.05));
  const Array& tap = *args[2].asArray()->at(0)["events"]->asArray();
  ASSERT_EQ(tap.size(), 2u);
  EXPECT_EQ(*tap[1]["timeOffset"], Value(0.01));
  EXPECT_EQ(*tap[1]["touches"]->asArray()->at(0)["finger"], Value(2));  // finger 1 is the stream's
  const Value& press = args[3].asArray()->at(0)["events"]->asArray()->at(0)["touches"]->asArray()->at(0);
  EXPECT_EQ(*press["pressure"], Value(300.0));
  EXPECT_EQ(*press["x"], Value(100.0 / 600));
  EXPECT_EQ(*args[4].asArray()->at(0)["events"]->asArray()->at(0)["timeOffset"], Value(0.03));
  EXPECT_EQ(args[6], Value(Array{7, 40}));
  EXPECT_EQ(args[7], Value(Array{"e\xCC\x81"}));
  EXPECT_EQ(args[8], Value(Array{"!"}));
  EXPECT_EQ(args[9], Value(Array{true}));
  EXPECT_EQ(run.log[5], R"({"op":"powerPress","args":[]})");
}

TEST_F(TouchEndToEnd, KeyIsASecondNameOfTheSameLibrary) {
  const LuaRun run = runStockLua(root_, R"(
    local info = package.searchpath("key", package.cpath)
    local touchPath = package.searchpath("touch", package.cpath)
    assert(info and touchPath, "both names are found")
    print(info:match("[^/]+$"), touchPath:match("[^/]+$"))
  )");
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.output, "key.so\ttouch.so\n");
}

// A script that only types: no touch module, so no stream metatable in the
// state. key.sleep and key.msleep take numbers, still tell a stream-less
// state's values apart, and yield in a coroutine.
TEST_F(TouchEndToEnd, KeyOnItsOwnInAFreshInterpreter) {
  const LuaRun run = runStockLua(root_, R"(
    local key = require "key"
    assert(package.loaded.touch == nil and debug.getregistry().touch_stream == nil)
    print(select("#", key.sleep(0.001)), select("#", key.msleep(1)))
    print(pcall(key.sleep, io.stdout))
    local co = coroutine.create(function() key.msleep(1) return "done" end)
    local yields = 0
    while true do
      local ok, result = coroutine.resume(co)
      assert(ok, result)
      if coroutine.status(co) == "dead" then print(yields > 0, result) break end
      yields = yields + 1
    end
    key.press("a")
  )");
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.output,
            "0\t0\n"
            "false\tbad argument #1 to 'key.sleep' (number expected, got FILE*)\n"
            "true\tdone\n");
  EXPECT_EQ(run.log, (std::vector<std::string>{R"({"op":"keyPress:","args":["a"]})",
                                               R"({"op":"releaseEveryKeys","args":[]})"}));
}

}  // namespace
}  // namespace znt::touch::testing
