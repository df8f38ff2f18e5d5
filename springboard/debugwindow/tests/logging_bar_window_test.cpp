// The logging bar as the UIKit model holds it: its PassWindow and label,
// their layout on short and tall screens before and from iOS 16.0, what the
// screen snapshot reads from them, and scene adoption.
#include <gtest/gtest.h>

#include "generated_debug_window.h"
#include "pass_window.h"
#include "znt/foundation/device_profile.h"
#include "znt/foundation/user_defaults.h"
#include "znt/testing/run_loop_fixture.h"
#include "znt/testing/value_trees.h"
#include "znt/uikit/screen_snapshot.h"
#include "znt/uikit/ui_screen.h"

namespace znt::debugwindow {
namespace {

using znt::testing::json;

using namespace std::chrono_literals;

class LoggingBarWindowTest : public testing::MainRunLoopTest {
 protected:
  void SetUp() override {
    MainRunLoopTest::SetUp();
    UIScreen::forgetScreens();
  }
  void TearDown() override {
    server_.reset();
    RunLoop::main().runFor(10ms);
    UIScreen::forgetScreens();
    MainRunLoopTest::TearDown();
  }

  // A device of this screen (pixels at scale 2 or 3) and system version.
  static void makeDevice(double width, double height, double scale, const char* version) {
    DeviceProfile profile;
    profile.screenWidthPixels = width;
    profile.screenHeightPixels = height;
    profile.screenScale = scale;
    profile.systemVersion = version;
    ASSERT_TRUE(profile.save());
    UIScreen::forgetScreens();
  }

  void startServer() {
    server_ = std::make_unique<GeneratedDebugWindow>(Role::Server);
    std::string error;
    ASSERT_TRUE(server_->startServer(&error)) << error;
  }

  std::unique_ptr<GeneratedDebugWindow> server_;
};

TEST_F(LoggingBarWindowTest, ThePassWindowLetsTouchesThroughUnlessItHostsAWebView) {
  auto window = PassWindow::make(UIInterfaceOrientationLandscapeRight);
  EXPECT_EQ(window->objectClass().name(), "PassWindow");
  EXPECT_TRUE(window->objectClass().isSubclassOf(*objc_getClass("UIAutoRotatingWindow")));
  EXPECT_EQ(runtime::sendMessage(objc_getClass("PassWindow")->value(), "_isSystemWindow"), Value(true));
  EXPECT_TRUE(window->isHidden());
  EXPECT_EQ(window->interfaceOrientation(), UIInterfaceOrientationLandscapeRight);
  EXPECT_EQ(window->frame(), UIScreen::mainScreen().bounds());
  EXPECT_TRUE(window->_ignoresHitTest());
  EXPECT_FALSE(window->_usesWindowServerHitTesting());

  window->updateForOrientation(UIInterfaceOrientationPortrait);
  EXPECT_EQ(window->interfaceOrientation(), UIInterfaceOrientationLandscapeRight) << "later rotations change nothing";
  window->wkUsesHitTest = true;
  EXPECT_FALSE(window->_ignoresHitTest());
  EXPECT_TRUE(window->_usesWindowServerHitTesting());
}

TEST_F(LoggingBarWindowTest, TheBarIsAWindowAndALabelOfTheModel) {
  startServer();
  EXPECT_EQ(*screenSnapshot(true)["bar"],
            json(R"({"visible": false, "text": "Use `sys.log` to print logs here.", "background": "#00000099",
                     "runs": [{"text": "Use `sys.log` to print logs here.", "color": "#ffffffff",
                               "background": null, "bold": true, "underline": 0, "size": 13}]})"));

  const auto& window = server_->loggingBar().window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowLevel(), UIWindowLevelStatusBar + 1);
  EXPECT_EQ(window->frame(), (CGRect{{0, 0}, {375, 667}}));
  EXPECT_EQ(window->backgroundColor(), UIColor::clear());
  EXPECT_FALSE(window->isUserInteractionEnabled());
  EXPECT_TRUE(window->_ignoresHitTest());

  const auto& label = server_->loggingBar().label();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->superview(), window.get());
  EXPECT_EQ(label->frame(), (CGRect{{0, 0}, {375, 20}})) << "at least 20 points high, at the top of a short screen";
  EXPECT_EQ(label->textAlignment(), NSTextAlignment::Center);
  EXPECT_EQ(label->lineBreakMode(), NSLineBreakMode::ByTruncatingHead);
  EXPECT_EQ(label->numberOfLines(), 1);
  EXPECT_EQ(label->font(), UIFont::boldSystemFont(13));
  EXPECT_FALSE(label->isUserInteractionEnabled());

  // Shown and coloured by the preferences.
  ASSERT_TRUE(NSUserDefaults::standardUserDefaults().setObject(true, "loggingBarEnabled", kPreferencesDomain));
  ASSERT_TRUE(NSUserDefaults::standardUserDefaults().setObject("#00ff0080", "backgroundColor", kPreferencesDomain));
  server_->reloadPreferences();
  const Value bar = *screenSnapshot(true)["bar"];
  EXPECT_EQ(*bar["visible"], Value(true));
  EXPECT_EQ(*bar["background"], Value("#00ff0080"));
  EXPECT_FALSE(window->isHidden());

  server_.reset();
  EXPECT_EQ(*screenSnapshot(true)["bar"], json(R"({"visible": false, "text": "", "background": null, "runs": []})"))
      << "the bar goes with its server";
}

TEST_F(LoggingBarWindowTest, ALogLineBecomesTheLabelsRunsAndTheIdleTextDropsThem) {
  LoggingBar bar;
  bar.create();
  bar.setVisible(true);
  bar.setBackground(std::nullopt);
  bar.showLine(bar.converter().convert("\x1b[4;44mu\x1b[22md\x1b[0m \x1b[91mp"));
  EXPECT_EQ(*screenSnapshot(true)["bar"],
            json(R"({"visible": true, "text": "ud p", "background": null,
                     "runs": [{"text": "u", "color": "#ffffffff", "background": "#0000ffff", "bold": true,
                               "underline": 1, "size": 13},
                              {"text": "d", "color": "#ffffffff", "background": "#0000ffff", "bold": false,
                               "underline": 1, "size": 13},
                              {"text": " ", "color": "#ffffffff", "background": null, "bold": true,
                               "underline": 0, "size": 13},
                              {"text": "p", "color": "#ff9999ff", "background": null, "bold": true,
                               "underline": 0, "size": 13}]})"));
  bar.showIdleText("Lab 7");
  EXPECT_EQ(*(*screenSnapshot(true)["bar"])["runs"],
            json(R"([{"text": "Lab 7", "color": "#ffffffff", "background": null, "bold": true, "underline": 0,
                      "size": 13}])"));
  bar.setVisible(false);
  EXPECT_EQ(*(*screenSnapshot(true)["bar"])["visible"], Value(false));
  EXPECT_TRUE(bar.window()->isHidden());
}

TEST_F(LoggingBarWindowTest, OnATallScreenTheBarSitsBelowTheSensorHousing) {
  struct Case {
    const char* version;
    std::size_t constraints;
  } cases[] = {{"15.7", 0}, {"16.0", 3}, {"17.2", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    makeDevice(1170, 2532, 3, c.version);  // 390 x 844 points, top inset 47
    startServer();
    const auto& label = server_->loggingBar().label();
    EXPECT_EQ(label->frame(), (CGRect{{0, 31}, {390, 20}}));
    EXPECT_EQ(label->constraints().size(), c.constraints);
    server_.reset();
  }
}

TEST_F(LoggingBarWindowTest, SpringBoardScenesAdoptTheBarFromIOS16On) {
  runtime::Class& sbScene = runtime::registerClass("SBTestWindowScene", &UIWindowScene::sceneClass());
  runtime::Class& otherScene = runtime::registerClass("FBTestWindowScene", &UIWindowScene::sceneClass());
  struct Case {
    const char* version;
    runtime::Class* scene;
    bool adopted;
  } cases[] = {{"16.0", &sbScene, true}, {"16.0", &otherScene, false}, {"15.7", &sbScene, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.scene->name());
    makeDevice(1170, 2532, 3, c.version);
    startServer();  // the window's top inset of 47 puts the label at 31
    DeviceProfile profile = DeviceProfile::load();
    profile.safeAreaInsetOverrides[UIInterfaceOrientationPortrait] = EdgeInsets{59, 0, 34, 0};
    ASSERT_TRUE(profile.save());
    const auto scene = runtime::makeInstance<UIWindowScene>(*c.scene);
    server_->sceneDidShowWindow(scene);
    EXPECT_EQ(server_->loggingBar().window()->windowScene() == scene, c.adopted);
    EXPECT_EQ(server_->windowScene() == scene, c.adopted);
    EXPECT_EQ(server_->loggingBar().label()->frame().origin.y, c.adopted ? 43 : 31);
    server_.reset();
  }
}

TEST_F(LoggingBarWindowTest, AdoptionFollowsTheScenesPortraitInsetNotBelowZero) {
  runtime::Class& sbScene = runtime::registerClass("SBTestWindowScene", &UIWindowScene::sceneClass());
  startServer();  // 375 x 667: created at the top
  const auto scene = runtime::makeInstance<UIWindowScene>(sbScene);  // portrait top inset 20
  server_->sceneDidShowWindow(scene);
  EXPECT_EQ(server_->loggingBar().label()->frame().origin.y, 4);

  DeviceProfile profile = DeviceProfile::load();
  profile.safeAreaInsetOverrides[UIInterfaceOrientationPortrait] = EdgeInsets{10, 0, 0, 0};
  ASSERT_TRUE(profile.save());
  const auto shallow = runtime::makeInstance<UIWindowScene>(sbScene);
  server_->sceneDidShowWindow(shallow);
  EXPECT_EQ(server_->loggingBar().label()->frame().origin.y, 0);
  EXPECT_EQ(server_->loggingBar().window()->windowScene(), shallow);
}

TEST_F(LoggingBarWindowTest, ABarAlreadyInTheSceneKeepsItsOffset) {
  runtime::Class& sbScene = runtime::registerClass("SBTestWindowScene", &UIWindowScene::sceneClass());
  startServer();
  const auto scene = runtime::makeInstance<UIWindowScene>(sbScene);
  server_->loggingBar().window()->setWindowScene(scene);
  server_->sceneDidShowWindow(scene);
  EXPECT_EQ(server_->loggingBar().label()->frame().origin.y, 0) << "the inset of 20 is not applied";
  EXPECT_EQ(server_->windowScene(), scene) << "but the service object takes the scene";
}

}  // namespace
}  // namespace znt::debugwindow
