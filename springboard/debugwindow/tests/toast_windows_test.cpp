// The server's toasts in the UIKit model: the four toast windows, the
// vertical adjustment of the toast margin, which requests show a toast and
// where, and hiding the oldest toast of each window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "generated_debug_window.h"
#include "znt/foundation/device_profile.h"
#include "znt/testing/run_loop_fixture.h"
#include "znt/toast/toast.h"
#include "znt/uikit/ui_screen.h"

namespace znt::debugwindow {
namespace {

class ToastWindowsTest : public testing::MainRunLoopTest {
 protected:
  void SetUp() override {
    MainRunLoopTest::SetUp();
    UIScreen::forgetScreens();
    toast::ToastManager::shared() = toast::ToastManager{};
  }
  void TearDown() override {
    server_.reset();
    toast::ToastManager::shared() = toast::ToastManager{};
    UIScreen::forgetScreens();
    RunLoop::main().runFor(std::chrono::milliseconds(10));  // the toasts' cancelled timers
    MainRunLoopTest::TearDown();
  }

  // A server on a device of this system version, 390 x 844 points (portrait
  // insets 47 and 34, landscape bottom 21), with an SB scene when asked.
  void startServer(const char* version, bool withScene) {
    DeviceProfile profile;
    profile.screenWidthPixels = 1170;
    profile.screenHeightPixels = 2532;
    profile.screenScale = 3;
    profile.systemVersion = version;
    ASSERT_TRUE(profile.save());
    server_ = std::make_unique<GeneratedDebugWindow>(Role::Server);
    if (withScene) {
      static runtime::Class& sbScene = runtime::registerClass("SBToastTestScene", &UIWindowScene::sceneClass());
      server_->setWindowScene(runtime::makeInstance<UIWindowScene>(sbScene));
    }
  }

  static double margin() { return toast::ToastManager::shared().style.verticalMargin; }

  // The toasts of a window's root view.
  std::vector<std::shared_ptr<UIView>> toastsOf(int orientation) const {
    return server_->debugToastWindows().at(orientation)->rootViewController()->view()->subviews();
  }

  std::unique_ptr<GeneratedDebugWindow> server_;
};

TEST_F(ToastWindowsTest, FourWindowsOnePerOrientationJoinTheScene) {
  startServer("16.0", true);
  EXPECT_TRUE(server_->debugToastWindows().empty()) << "made by the first operation that needs them";
  server_->setupDebugViewsIfNeeded();
  const auto& windows = server_->debugToastWindows();
  ASSERT_EQ(windows.size(), 4u);
  for (const auto& [orientation, window] : windows) {
    SCOPED_TRACE(orientation);
    EXPECT_EQ(window->objectClass().name(), "PassWindow");
    EXPECT_EQ(window->interfaceOrientation(), orientation);
    EXPECT_EQ(window->windowLevel(), UIWindowLevelStatusBar + 1);
    EXPECT_EQ(window->backgroundColor(), UIColor::clear());
    EXPECT_FALSE(window->isUserInteractionEnabled());
    EXPECT_FALSE(window->isHidden());
    EXPECT_EQ(window->rootViewController()->objectClass().name(), "UIApplicationRotationFollowingControllerNoTouches");
    EXPECT_EQ(window->windowScene(), server_->windowScene());
    const bool landscape = orientation == 3 || orientation == 4;
    EXPECT_EQ(window->rootViewController()->view()->bounds().size,
              landscape ? (CGSize{844, 390}) : (CGSize{390, 844}));
  }
  // Made in the order 1, 4, 3, 2: the window list keeps it.
  std::vector<int> order;
  for (const auto& window : UIApplication::windows()) {
    if (window->identifier() == kToastWindowIdentifier) order.push_back(window->interfaceOrientation());
  }
  EXPECT_EQ(order, (std::vector<int>{1, 4, 3, 2}));
}

TEST_F(ToastWindowsTest, TheMarginFollowsCentreAndBottomToastsFromSixteenOn) {
  const struct {
    const char* name;
    const char* version;
    bool scene;
    std::optional<std::string> position;
    std::int64_t orientation;
    double margin;  // after the adjustment, from a margin of 30
  } cases[] = {
      {"bottom: the bottom inset plus 16", "16.0", true, toast::kPositionBottom, 1, 34 + 16},
      {"bottom in landscape", "16.0", true, toast::kPositionBottom, 3, 21 + 16},
      {"centre: 16", "16.0", true, toast::kPositionCenter, 1, 16},
      {"top: unchanged", "16.0", true, toast::kPositionTop, 1, 30},
      {"bottom in other letters: unchanged", "16.0", true, "zntetoastpositionbottom", 1, 30},
      {"no position: unchanged", "16.0", true, std::nullopt, 1, 30},
      {"bottom without a scene: unchanged", "16.0", false, toast::kPositionBottom, 1, 30},
      {"earlier systems: unchanged", "15.7", true, toast::kPositionBottom, 1, 30},
      {"centre on earlier systems: unchanged", "15.7", true, toast::kPositionCenter, 1, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startServer(c.version, c.scene);
    toast::ToastManager::shared().style.verticalMargin = 30;
    server_->adjustVerticalPosition(c.position, c.orientation);
    EXPECT_EQ(margin(), c.margin);
  }
}

TEST_F(ToastWindowsTest, OnlyAMessageForOneOfTheFourOrientationsShowsAToast) {
  startServer("16.0", true);
  const struct {
    const char* name;
    Value message;
    Value orientation;
    int shownIn;  // 0: nowhere
  } cases[] = {
      {"portrait", "a", 1, 1},
      {"landscape right", "b", 3, 3},
      {"an orientation stored as a double", "c", 4.0, 4},
      {"orientation 0", "d", 0, 0},
      {"orientation 5", "e", 5, 0},
      {"a fraction", "f", 2.5, 0},
      {"no orientation", "g", Value::null(), 0},
      {"no message", Value::null(), 1, 0},
      {"an empty message still shows", "", 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = server_->toasts().size();
    server_->_makeToast(c.message, 60.0, toast::kPositionTop, c.orientation);
    const auto toasts = server_->toasts();
    if (c.shownIn == 0) {
      EXPECT_EQ(toasts.size(), before);
      continue;
    }
    ASSERT_EQ(toasts.size(), before + 1);
    const auto shown = std::find_if(toasts.begin(), toasts.end(),
                                    [&](const Toast& t) { return t.message == *c.message.asString(); });
    ASSERT_NE(shown, toasts.end());
    EXPECT_EQ(shown->orientation, c.shownIn);
    EXPECT_EQ(shown->duration, 60);
  }
  ASSERT_EQ(server_->debugToastWindows().size(), 4u) << "and no window more";

  // No duration is the default one.
  server_->_makeToast("default", Value::null(), toast::kPositionTop, 1);
  const auto toasts = server_->toasts();
  const auto made = std::find_if(toasts.begin(), toasts.end(), [](const Toast& t) { return t.message == "default"; });
  ASSERT_NE(made, toasts.end());
  EXPECT_EQ(made->duration, 2.0);
}

TEST_F(ToastWindowsTest, HideToastsFadesTheOldestToastOfEachWindow) {
  startServer("16.0", true);
  server_->hideToasts();  // no windows yet: nothing to do
  server_->makeToast("older", 60, toast::kPositionBottom, 1);
  server_->makeToast("newer", 60, toast::kPositionBottom, 1);
  server_->makeToast("sideways", 60, toast::kPositionBottom, 4);
  server_->hideToasts();
  const auto phase = [](const std::shared_ptr<UIView>& view) { return static_cast<toast::ToastView&>(*view).phase(); };
  ASSERT_EQ(toastsOf(1).size(), 2u);
  EXPECT_EQ(phase(toastsOf(1)[0]), toast::Phase::FadingOut);
  EXPECT_NE(phase(toastsOf(1)[1]), toast::Phase::FadingOut);
  EXPECT_EQ(phase(toastsOf(4)[0]), toast::Phase::FadingOut);

  // The activity indicator lives in the portrait window itself, not among its toasts.
  server_->showToastActivity();
  EXPECT_TRUE(server_->toastActivity());
  EXPECT_EQ(margin(), 16) << "the indicator's centre adjustment";
  server_->hideToasts();
  EXPECT_TRUE(server_->toastActivity());
  server_->hideToastActivity();
  EXPECT_FALSE(server_->toastActivity());
}

}  // namespace
}  // namespace znt::debugwindow
