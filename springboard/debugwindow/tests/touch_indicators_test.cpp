// The touch indicators in the UIKit model: the touch window and its dots,
// their colours and placement, what the preference does to them, and the
// status markers without a status-bar server.
#include <gtest/gtest.h>

#include "generated_debug_window.h"
#include "znt/foundation/device_profile.h"
#include "znt/foundation/user_defaults.h"
#include "znt/testing/run_loop_fixture.h"
#include "znt/testing/value_trees.h"
#include "znt/uikit/screen_snapshot.h"
#include "znt/uikit/ui_screen.h"
#include "znt/uikit/ui_status_bar_server.h"

namespace znt::debugwindow {
namespace {

using znt::testing::json;

class TouchIndicatorsTest : public testing::MainRunLoopTest {
 protected:
  void SetUp() override {
    MainRunLoopTest::SetUp();
    UIScreen::forgetScreens();
  }
  void TearDown() override {
    server_.reset();
    UIScreen::forgetScreens();
    MainRunLoopTest::TearDown();
  }

  void startServer(bool touchIndicators) {
    ASSERT_TRUE(NSUserDefaults::standardUserDefaults().setObject(touchIndicators, "touchIndicatorEnabled",
                                                                 kPreferencesDomain));
    server_ = std::make_unique<GeneratedDebugWindow>(Role::Server);
    std::string error;
    ASSERT_TRUE(server_->startServer(&error)) << error;
  }

  // The snapshot's dot of an index.
  static Value dot(std::size_t index) {
    const Value touches = *screenSnapshot(true)["touches"];
    return index < touches.asArray()->size() ? (*touches.asArray())[index] : Value();
  }

  std::unique_ptr<GeneratedDebugWindow> server_;
};

TEST_F(TouchIndicatorsTest, PreparedColorsAreTheEightHexColoursInOrder) {
  const auto& colors = GeneratedDebugWindow::preparedColors();
  std::vector<std::string> hex;
  for (const auto& color : colors) hex.push_back(color.hex());
  EXPECT_EQ(hex, (std::vector<std::string>{"#e74c3cff", "#e67e22ff", "#f1c40fff", "#3498dbff", "#2ecc71ff",
                                           "#1abc9cff", "#34495eff", "#9b59b6ff"}));
}

TEST_F(TouchIndicatorsTest, AnUpdatePlacesTheDotAtItsFractionOfTheScreen) {
  startServer(true);
  EXPECT_EQ(*screenSnapshot(true)["touches"], Value(Array{})) << "no dots before the first update";

  ASSERT_TRUE(server_->updateDebugIndicatorForTouch(0, {0.5, 0.5}, true));
  EXPECT_EQ(dot(0), json(R"({"index": 0, "visible": true, "center": [187.5, 333.5], "color": "#e74c3cff"})"));
  EXPECT_EQ(screenSnapshot(true)["touches"]->asArray()->size(), kTouchIndicatorCount);
  EXPECT_EQ(*dot(8)["color"], Value("#e74c3cff"));
  EXPECT_EQ(*dot(29)["color"], Value("#1abc9cff"));
  EXPECT_EQ(*dot(29)["visible"], Value(false));

  const auto& window = server_->debugTouchWindow();
  EXPECT_EQ(window->objectClass().name(), "PassWindow");
  EXPECT_EQ(window->windowLevel(), UIWindowLevelStatusBar + 1);
  EXPECT_FALSE(window->isUserInteractionEnabled());
  const auto& view = server_->debugTouchViews()[3];
  EXPECT_EQ(view->frame(), (CGRect{{10, 10}, {12, 12}}));
  EXPECT_EQ(view->cornerRadius(), 6);
  EXPECT_EQ(view->borderWidth(), 1);
  EXPECT_EQ(view->borderColor(), UIColor::black());
  EXPECT_FALSE(view->isUserInteractionEnabled());

  // Lifting the finger hides the dot and still moves it; index 30 is no dot.
  ASSERT_TRUE(server_->updateDebugIndicatorForTouch(0, {0.1, 0.2}, false));
  EXPECT_EQ(dot(0), json(R"({"index": 0, "visible": false, "center": [37.5, 133.4], "color": "#e74c3cff"})"));
  const Value before = *screenSnapshot(true)["touches"];
  ASSERT_TRUE(server_->updateDebugIndicatorForTouch(30, {0.5, 0.5}, true));
  EXPECT_EQ(*screenSnapshot(true)["touches"], before);
}

TEST_F(TouchIndicatorsTest, ThePreferenceShowsAndHidesTheWindowAndDropsUpdatesWhileOff) {
  startServer(false);
  ASSERT_TRUE(server_->updateDebugIndicatorForTouch(2, {0.5, 0.5}, true));
  EXPECT_EQ(server_->debugTouchWindow(), nullptr) << "an update while off makes nothing";

  ASSERT_TRUE(NSUserDefaults::standardUserDefaults().setObject(true, "touchIndicatorEnabled", kPreferencesDomain));
  server_->reloadPreferences();
  ASSERT_TRUE(server_->updateDebugIndicatorForTouch(2, {0.5, 0.5}, true));
  EXPECT_EQ(*dot(2)["visible"], Value(true));

  ASSERT_TRUE(NSUserDefaults::standardUserDefaults().setObject(false, "touchIndicatorEnabled", kPreferencesDomain));
  server_->reloadPreferences();
  EXPECT_TRUE(server_->debugTouchWindow()->isHidden());
  EXPECT_EQ(*dot(2)["visible"], Value(false)) << "the whole window is hidden";
  ASSERT_TRUE(server_->updateDebugIndicatorForTouch(2, {0, 0}, false));
  EXPECT_FALSE(server_->debugTouchViews()[2]->isHidden()) << "the dots are frozen while off";

  ASSERT_TRUE(NSUserDefaults::standardUserDefaults().setObject(true, "touchIndicatorEnabled", kPreferencesDomain));
  server_->reloadPreferences();
  EXPECT_EQ(dot(2), json(R"({"index": 2, "visible": true, "center": [187.5, 333.5], "color": "#f1c40fff"})"))
      << "shown again as it was left";
  server_->resetDebugIndicatorForTouches();
  EXPECT_EQ(*dot(2)["visible"], Value(false));
  EXPECT_FALSE(server_->debugTouchWindow()->isHidden()) << "a reset hides the dots, not the window";
}

TEST_F(TouchIndicatorsTest, TheTouchWindowJoinsTheServersSceneFromIOS16On) {
  runtime::Class& sbScene = runtime::registerClass("SBTestWindowScene", &UIWindowScene::sceneClass());
  struct Case {
    const char* version;
    bool moved;
  } cases[] = {{"16.0", true}, {"15.7", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    DeviceProfile profile;
    profile.systemVersion = c.version;
    ASSERT_TRUE(profile.save());
    startServer(true);
    const auto scene = runtime::makeInstance<UIWindowScene>(sbScene);
    server_->setWindowScene(scene);
    ASSERT_TRUE(server_->updateDebugIndicatorForTouch(1, {0.5, 0.5}, true));
    EXPECT_EQ(server_->debugTouchWindow()->windowScene() == scene, c.moved) << "made after the scene was known";
    const auto later = runtime::makeInstance<UIWindowScene>(sbScene);
    server_->setWindowScene(later);
    EXPECT_EQ(server_->debugTouchWindow()->windowScene() == later, c.moved) << "moved when the scene changes";
    server_.reset();
  }
}

TEST_F(TouchIndicatorsTest, WithoutAStatusBarServerTheMarkersDoNothing) {
  // A process of its own, so that no status-bar server class was ever registered.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ASSERT_TRUE(NSUserDefaults::standardUserDefaults().setObject(true, "runningIndicatorEnabled",
                                                                     kPreferencesDomain));
        GeneratedDebugWindow server(Role::Server);
        server.reloadPreferences();
        ASSERT_TRUE(postNotification("ch.zenta.notification.task.begin"));
        // The hint's toast shows that the notifications have been handled.
        ASSERT_TRUE(postNotification("ch.zenta.notification.task.end.hint"));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (server.toasts().empty() && std::chrono::steady_clock::now() < deadline) {
          RunLoop::main().runFor(std::chrono::milliseconds(5));
        }
        RunLoop::main().runFor(std::chrono::milliseconds(50));
        const bool none = !server.toasts().empty() && objc_getClass("UIStatusBarServer") == nullptr &&
                          UIStatusBarServer::styleOverrides().empty();
        std::_Exit(none ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace znt::debugwindow
