// The simulated SpringBoard in real processes: started and stopped by zntsim
// as a launchd job, with tweaks injected, fed HID events, and looked at with
// zntsim screen.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "springboard_fixture.h"
#include "znt/foundation/json.h"
#include "znt/testing/commands.h"
#include "znt/testing/files.h"

namespace znt::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(SpringBoardTest, StartsOnceAndStopsCleanly) {
  const auto first = start();
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_GT(std::stoi(first.output), 0) << "prints the process id";

  const auto second = start();
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.output.find("SpringBoard is already running (pid " + std::to_string(std::stoi(first.output))),
            std::string::npos)
      << second.output;

  const auto jobs = runZntsim("job list");
  EXPECT_NE(jobs.output.find("com.apple.SpringBoard\t" + std::to_string(std::stoi(first.output))), std::string::npos)
      << jobs.output;

  EXPECT_EQ(runZntsim("springboard stop").status, 0);
  EXPECT_FALSE(std::filesystem::exists(hostPath("/var/run/SpringBoard/screen.sock"))) << "the socket is removed";
  const auto again = runZntsim("springboard stop 2>&1");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.output.find("SpringBoard is not running"), std::string::npos) << again.output;
  const auto noScreen = runZntsim("screen 2>&1");
  EXPECT_EQ(noScreen.status, 1);
  EXPECT_NE(noScreen.output.find("SpringBoard is not running"), std::string::npos) << noScreen.output;

  // And it starts again after a stop.
  ASSERT_EQ(start().status, 0);
}

TEST_F(SpringBoardTest, TheScreenSnapshotHasItsShapeWithoutTheOverlay) {
  removeOverlayLibrary(root_);
  ASSERT_EQ(start().status, 0);
  const Value snapshot = screen();
  EXPECT_EQ(*snapshot["bar"], *valueFromJson(R"({"visible": false, "text": "", "background": null, "runs": []})"));
  for (const char* key : {"touches", "toasts", "webViews"}) EXPECT_EQ(*snapshot[key], Value(Array{})) << key;
  EXPECT_EQ(*snapshot["statusBar"], *valueFromJson(R"({"overrides": []})"));
  EXPECT_EQ(*snapshot["activity"], Value(false));
  EXPECT_EQ(*snapshot["alert"], Value::null());
  EXPECT_EQ(*snapshot["idleSleepAllowed"], Value(true));

  // SpringBoard's own window, shown in its SB scene.
  const Value* home = windowNamed(snapshot, "SBHomeScreen");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(*(*home)["scene"], Value("SBWindowScene"));
  EXPECT_EQ(*(*home)["hidden"], Value(false));
  EXPECT_EQ(*(*home)["frame"], Value(Array{0, 0, 375, 667}));
  EXPECT_EQ(*(*home)["background"], Value("#000000ff"));

  const auto compact = runZntsim("screen --compact");
  EXPECT_EQ(std::count(compact.output.begin(), compact.output.end(), '\n'), 1) << "one line";
}

TEST_F(SpringBoardTest, InjectedTweaksRunBeforeLaunchAndHoldReadiness) {
  installTestTweak("Bundles", "com.apple.springboard");
  ASSERT_EQ(start().status, 0);
  EXPECT_EQ(readFile(hostPath("/var/tmp/test-tweak.log")), "loaded SpringBoard com.apple.springboard 3\n");
  const Value snapshot = screen();
  const Value* window = windowNamed(snapshot, "TestTweakWindow");
  ASSERT_NE(window, nullptr) << "the hooked applicationDidFinishLaunching: ran";
  EXPECT_EQ(firstLabelText(*window), "released") << "start returned only once the tweak released its hold";
}

TEST_F(SpringBoardTest, HIDEventsReachHandleHIDEventOnTheMainThread) {
  installTestTweak("Bundles", "com.apple.springboard");
  ASSERT_EQ(start().status, 0);
  const std::string keyDown = R"({"type": 3, "page": 12, "usage": 233, "down": true})";
  ASSERT_EQ(runShellCommand("echo " + shellQuoted(keyDown) + " | " + shellQuoted(buildPath("bin/zntsim")) +
                            " hid post")
                .status,
            0);
  // Delivery is asynchronous: look until it shows, with room for a loaded machine.
  Value snapshot;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  do {
    snapshot = screen();
    if (*snapshot["hidEventsHandled"] == Value(1)) break;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(*snapshot["hidEventsHandled"], Value(1));
  const Value* window = windowNamed(snapshot, "TestTweakWindow");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(firstLabelText(*window), "hid 1 type 3") << "the hook saw the event and passed it on";
}

TEST_F(SpringBoardTest, ATweakWhoseFilterDoesNotMatchIsNotLoaded) {
  installTestTweak("Executables", "lua");
  ASSERT_EQ(start().status, 0);
  EXPECT_FALSE(std::filesystem::exists(hostPath("/var/tmp/test-tweak.log")));
  EXPECT_EQ(windowNamed(screen(), "TestTweakWindow"), nullptr);
}

TEST_F(SpringBoardTest, StartingOnADeviceWithoutSpringBoardSaysSo) {
  std::filesystem::remove(hostPath("/System/Library/CoreServices/SpringBoard.app/SpringBoard"));
  const auto result = start();
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("this device has no SpringBoard"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace znt::testing
