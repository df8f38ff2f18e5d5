// The controller's SpringBoard side in a test process: alerts drawn with the
// UIKit model, the alert scene, and the process check that keeps the library
// out of every other program.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "springboard_hooks.h"
#include "uikit_alert_host.h"
#include "znt/foundation/device_profile.h"
#include "znt/runtime/runtime.h"
#include "znt/testing/run_loop_fixture.h"
#include "znt/uikit/ui_window.h"

namespace {

using namespace znt::hidrecorder;
using znt::UIApplication;
using znt::UIWindow;
using znt::UIWindowScene;
using znt::Value;

class UIKitAlerts : public znt::testing::RunLoopTest {
 protected:
  void SetUp() override {
    RunLoopTest::SetUp();
    host_ = std::make_unique<UIKitAlertHost>(loop());
  }
  void TearDown() override {
    host_.reset();
    RunLoopTest::TearDown();
  }
  void setSystemVersion(const char* version) {
    znt::DeviceProfile profile = znt::DeviceProfile::load();
    profile.systemVersion = version;
    ASSERT_TRUE(profile.save());
  }
  static AlertContent twoButtons(std::vector<std::string>* tapped) {
    return AlertContent{"Zentara", "Choose.",
                        {AlertButton{"Cancel", AlertButton::Style::Cancel, [tapped] { tapped->push_back("Cancel"); }},
                         AlertButton{"Go", AlertButton::Style::Default, [tapped] { tapped->push_back("Go"); }}}};
  }
  // The window that carries the alert on screen, or null.
  static std::shared_ptr<UIWindow> alertWindow() {
    for (const auto& window : UIApplication::windows()) {
      if (!window->isHidden() && window->rootViewController() &&
          window->rootViewController()->presentedViewController() == UIApplication::visibleAlert()) {
        return window;
      }
    }
    return nullptr;
  }
  static Value scene(const char* className) {
    auto& cls = znt::runtime::registerClass(className, &UIWindowScene::sceneClass());
    return znt::runtime::makeInstance<UIWindowScene>(cls)->value();
  }

  std::unique_ptr<UIKitAlertHost> host_;
};

TEST_F(UIKitAlerts, AnAlertIsPresentedAboveTheSystemAlertsAndItsButtonsRunTheirActions) {
  std::vector<std::string> tapped;
  host_->present(twoButtons(&tapped));
  const auto alert = UIApplication::visibleAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), "Zentara");
  EXPECT_EQ(alert->message(), "Choose.");
  ASSERT_EQ(alert->actions().size(), 2u);
  EXPECT_EQ(alert->actions()[0]->style(), znt::UIAlertAction::Style::Cancel);
  const auto window = alertWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowLevel(), znt::UIWindowLevelAlert + 1);
  EXPECT_EQ(window->frame().size.width, znt::DeviceProfile::load().screenWidthPoints());

  ASSERT_TRUE(alert->tapButton("Go"));
  EXPECT_EQ(tapped, std::vector<std::string>{"Go"});
  host_->tearDown();
  EXPECT_EQ(UIApplication::visibleAlert(), nullptr);
  EXPECT_TRUE(window->isHidden());
  EXPECT_EQ(window->rootViewController(), nullptr);
}

TEST_F(UIKitAlerts, ADismissalTakesTheAlertAtOnceAndTheWindowAfterItsAnimation) {
  std::vector<std::string> tapped;
  host_->present(twoButtons(&tapped));
  const auto window = alertWindow();
  ASSERT_NE(window, nullptr);
  host_->dismissAnimated();
  EXPECT_EQ(UIApplication::visibleAlert(), nullptr);
  EXPECT_FALSE(window->isHidden()) << "the window waits for the animation";
  EXPECT_TRUE(runUntil([&] { return window->isHidden(); }));
  EXPECT_TRUE(tapped.empty()) << "no button ran";
  host_->dismissAnimated();  // nothing shown: nothing to do
}

TEST_F(UIKitAlerts, SpringBoardScenesCarryTheAlertsFromSystem16On) {
  struct Case {
    const char* version;
    const char* sceneClass;
    bool attached;
  };
  const Case cases[] = {
      {"16.0", "SBTestWindowScene", true},
      {"16.4", "UITestWindowScene", false},
      {"15.7", "SBTestWindowScene", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.sceneClass);
    setSystemVersion(c.version);
    host_ = std::make_unique<UIKitAlertHost>(loop());
    const Value visible = scene(c.sceneClass);
    host_->sceneBecameVisible(visible);
    std::vector<std::string> tapped;
    host_->present(twoButtons(&tapped));
    const auto window = alertWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowScene() != nullptr, c.attached);
    host_->tearDown();
    EXPECT_EQ(window->windowScene(), nullptr) << "a torn-down window leaves its scene";
  }
}

TEST(ProcessCheck, OnlySpringBoardIsHooked) {
  EXPECT_TRUE(isSpringBoardExecutable("/System/Library/CoreServices/SpringBoard.app/SpringBoard"));
  for (const char* path : {"/var/jb/usr/local/zentara/bin/lua", "/System/Library/CoreServices/SpringBoard.app",
                           "/System/Library/CoreServices/SpringBoard.app/SpringBoard2", ""}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(isSpringBoardExecutable(path));
  }

  // Another program keeps its methods and gets no settings reload.
  auto& springBoard = znt::runtime::registerClass("SpringBoard");
  springBoard.addMethod("__handleHIDEvent:", [](const Value&, const znt::Array&) { return Value(); });
  const auto before = springBoard.instanceMethod("__handleHIDEvent:");
  EXPECT_FALSE(attachToSpringBoard("/var/jb/usr/local/zentara/bin/lua"));
  EXPECT_EQ(springBoard.instanceMethod("__handleHIDEvent:"), before);
  EXPECT_FALSE(ProcQueue::respondsToRemoteDefaultsChanged());
}

}  // namespace
