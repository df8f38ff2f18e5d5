#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "znt/runtime/injection.h"
#include "znt/runtime/readiness.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/value_trees.h"

namespace {

using znt::testing::json;

using namespace znt;
using runtime::InjectionTarget;

TEST(Injection, FiltersSelectByBundleOrExecutable) {
  const InjectionTarget springBoard{{"com.apple.springboard", "com.apple.Foundation"}, "SpringBoard"};
  const InjectionTarget lua{{"com.apple.Foundation"}, "lua"};
  struct Case {
    const char* filter;
    const InjectionTarget& target;
    bool loads;
  } cases[] = {
      {R"({"Filter": {"Bundles": ["com.apple.springboard"]}})", springBoard, true},
      {R"({"Filter": {"Bundles": ["com.apple.springboard"]}})", lua, false},
      {R"({"Filter": {"Executables": ["lua"]}})", lua, true},
      {R"({"Filter": {"Executables": ["lua"]}})", springBoard, false},
      {R"({"Filter": {"Bundles": ["com.apple.springboard"], "Executables": ["lua"]}})", lua, true},
      {R"({"Filter": {"Bundles": ["com.apple.Foundation"]}})", lua, true},
      {R"({"Filter": {"Bundles": ["com.apple.Foundation"]}})", springBoard, true},
      {R"({"Filter": {"Executables": ["Lua"]}})", lua, false},
      {R"({"Filter": {}})", springBoard, false},
      {R"({"Filter": {"Bundles": "com.apple.springboard"}})", springBoard, false},
      {R"({"Filter": {"Bundles": [7]}})", springBoard, false},
      {R"({"Bundles": ["com.apple.springboard"]})", springBoard, false},
      {R"([])", springBoard, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " for " + c.target.executableName);
    EXPECT_EQ(runtime::filterMatches(json(c.filter), c.target), c.loads);
  }
}

class InjectionFolder : public znt::testing::DeviceRootTest {
 protected:
  static constexpr char kFolder[] = "/var/jb/Library/MobileSubstrate/DynamicLibraries";

  void SetUp() override {
    DeviceRootTest::SetUp();
    writeDeviceFile("/var/LIY", "");  // the jailbreak marker: product paths live under /var/jb
  }
  void addTweak(const std::string& name, const char* filter) {
    writeDeviceFile(std::string(kFolder) + "/" + name + ".dylib", "");
    if (filter) writeDeviceFile(std::string(kFolder) + "/" + name + ".plist", filter);
  }
};

TEST_F(InjectionFolder, MatchingTweaksAreListedInNameOrder) {
  const char* springBoardOnly = R"(<?xml version="1.0"?><plist version="1.0"><dict><key>Filter</key><dict>)"
                                R"(<key>Bundles</key><array><string>com.apple.springboard</string></array>)"
                                R"(</dict></dict></plist>)";
  const char* everywhere = R"(<?xml version="1.0"?><plist version="1.0"><dict><key>Filter</key><dict>)"
                           R"(<key>Bundles</key><array><string>com.apple.Foundation</string></array>)"
                           R"(</dict></dict></plist>)";
  addTweak("libzntdebugservice", everywhere);
  addTweak("libznthidrecorder", springBoardOnly);
  addTweak("AUnfiltered", nullptr);
  addTweak("Broken", "not a property list");
  writeDeviceFile(std::string(kFolder) + "/Stray.plist", everywhere);  // a list without its library

  const InjectionTarget springBoard{{"com.apple.springboard", "com.apple.Foundation"}, "SpringBoard"};
  const InjectionTarget lua{{"com.apple.Foundation"}, "lua"};
  EXPECT_EQ(runtime::matchingTweaks(springBoard),
            (std::vector<std::string>{std::string(kFolder) + "/libzntdebugservice.dylib",
                                      std::string(kFolder) + "/libznthidrecorder.dylib"}));
  EXPECT_EQ(runtime::matchingTweaks(lua),
            (std::vector<std::string>{std::string(kFolder) + "/libzntdebugservice.dylib"}));
}

TEST_F(InjectionFolder, ADeviceWithoutTweaksInjectsNothing) {
  EXPECT_TRUE(runtime::matchingTweaks(runtime::currentInjectionTarget()).empty());
  const auto self = runtime::currentInjectionTarget();
  EXPECT_EQ(self.bundleIdentifiers, std::vector<std::string>{"com.apple.Foundation"}) << "a test has no main bundle";
  EXPECT_EQ(self.executableName, "runtime_tests");
}

// The readiness state is the process's: one case walks through all of it.
TEST(LaunchReadiness, WaitsForTheLaunchAndEveryHold) {
  int readyCalls = 0;
  const auto server = runtime::holdLaunchReadiness("overlay server");
  const auto other = runtime::holdLaunchReadiness("controller");
  EXPECT_EQ(runtime::pendingReadinessHolds(), (std::vector<std::string>{"overlay server", "controller"}));
  runtime::releaseLaunchReadiness(other);
  runtime::releaseLaunchReadiness(other);  // twice: nothing more
  runtime::launchFinished([&] { ++readyCalls; });
  EXPECT_EQ(readyCalls, 0) << "a hold is still taken";
  runtime::releaseLaunchReadiness(server);
  EXPECT_EQ(readyCalls, 1);
  runtime::releaseLaunchReadiness(runtime::holdLaunchReadiness("late"));
  EXPECT_EQ(readyCalls, 1) << "ready runs once";
  EXPECT_TRUE(runtime::pendingReadinessHolds().empty());
}

}  // namespace
