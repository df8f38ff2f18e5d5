// Toasts over a view of the UIKit model: their look, their phases on the
// main run loop's timers, hiding, tapping, and the activity indicator.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "znt/testing/run_loop_fixture.h"
#include "znt/toast/toast.h"
#include "znt/uikit/screen_snapshot.h"
#include "znt/uikit/ui_screen.h"
#include "znt/uikit/ui_window.h"

namespace znt::toast {
namespace {

using namespace std::chrono_literals;

class ToastTest : public testing::MainRunLoopTest {
 protected:
  void SetUp() override {
    MainRunLoopTest::SetUp();
    UIScreen::forgetScreens();
    ToastManager::shared() = ToastManager{};
    window_ = UIView::make<UIWindow>();
    window_->setFrame(UIScreen::mainScreen().bounds());  // 375 x 667, status bar inset 20
    window_->setHidden(false);
  }
  void TearDown() override {
    window_.reset();  // its toasts and their timers go with it
    ToastManager::shared() = ToastManager{};
    UIScreen::forgetScreens();
    MainRunLoopTest::TearDown();
  }


  [[nodiscard]] bool holds(const std::shared_ptr<UIView>& view) const { return view->superview() == window_.get(); }

  std::shared_ptr<UIWindow> window_;
};

TEST_F(ToastTest, AToastTakesTheStyleAndItsPlace) {
  const auto toast = makeToast(*window_, "Hello", 2.0, kPositionTop);
  EXPECT_TRUE(holds(toast));
  EXPECT_EQ(toast->identifier(), kToastIdentifier);
  EXPECT_EQ(toast->backgroundColor(), (UIColor{0, 0, 0, 0.6}));
  EXPECT_EQ(toast->cornerRadius(), 10);
  EXPECT_EQ(toast->frame(), (CGRect{{187.5 - 27.5, 20 + 10 + 16}, {55, 37}}));
  const auto& label = *toast->label();
  EXPECT_EQ(label.text(), "Hello");
  EXPECT_EQ(label.textColor(), UIColor::white());
  EXPECT_EQ(label.font(), UIFont::systemFont(14));
  EXPECT_EQ(label.textAlignment(), NSTextAlignment::Left);
  EXPECT_EQ(label.numberOfLines(), 0);
  EXPECT_EQ(label.frame(), (CGRect{{10, 10}, {35, 17}}));
  EXPECT_EQ(*toast->userInfo().find("position"), Value("top"));
  EXPECT_EQ(*toast->userInfo().find("duration"), Value(2.0));

  // Any text that names no position puts the toast at the bottom.
  const auto other = makeToast(*window_, "Hello", 2.0, "middle");
  EXPECT_EQ(other->center(), (CGPoint{187.5, 667 - 18.5 - 10 - 16}));
  EXPECT_EQ(*other->userInfo().find("position"), Value("bottom"));
}

TEST_F(ToastTest, AToastFadesInStaysAndLeavesItsViewAfterItsFadeOut) {
  const auto started = std::chrono::steady_clock::now();
  std::weak_ptr<ToastView> toast = makeToast(*window_, "brief", 0.3, kPositionCenter);
  EXPECT_EQ(toast.lock()->phase(), Phase::FadingIn);
  ASSERT_TRUE(runMainUntil([&] { return toast.lock()->phase() != Phase::FadingIn; }));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms) << "the fade-in";
  ASSERT_TRUE(runMainUntil([&] { return toast.expired(); })) << "the toast is let go once out of its view";
  // Timers never fire early: fade-in, duration and fade-out have all passed.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 700ms);
  EXPECT_TRUE(window_->subviews().empty());
}

TEST_F(ToastTest, NewToastsLieOverOlderOnesAndHidingFadesOnlyTheOneNamed) {
  const auto older = makeToast(*window_, "older", 30, kPositionBottom);
  const auto newer = makeToast(*window_, "newer", 30, kPositionBottom);
  ASSERT_EQ(window_->subviews().size(), 2u) << "no queue: both are shown";
  EXPECT_EQ(window_->subviews()[1], newer) << "the newer lies on top";

  hideToast(*window_, older);
  EXPECT_EQ(older->phase(), Phase::FadingOut);
  ASSERT_TRUE(runMainUntil([&] { return !holds(older); }));
  EXPECT_TRUE(holds(newer));
  EXPECT_NE(newer->phase(), Phase::FadingOut);

  // Views that are no toast of this view are left alone.
  auto plain = UIView::make<UIView>();
  window_->addSubview(plain);
  hideToast(*window_, plain);
  EXPECT_TRUE(holds(plain));
  auto elsewhere = UIView::make<UIWindow>();
  hideToast(*elsewhere, newer);
  EXPECT_NE(newer->phase(), Phase::FadingOut);
}

TEST_F(ToastTest, ATapFadesAToastOutWhileTapToDismissIsOn) {
  const auto toast = makeToast(*window_, "tap me", 30, kPositionBottom);
  ToastManager::shared().tapToDismissEnabled = false;
  toast->tap();
  EXPECT_EQ(toast->phase(), Phase::FadingIn);
  ToastManager::shared().tapToDismissEnabled = true;
  toast->tap();
  EXPECT_EQ(toast->phase(), Phase::FadingOut);
  ASSERT_TRUE(runMainUntil([&] { return !holds(toast); }));
}

TEST_F(ToastTest, AViewHasOneActivityIndicatorUntilItIsHidden) {
  makeToastActivity(*window_, kPositionCenter);
  makeToastActivity(*window_, kPositionCenter);
  ASSERT_EQ(window_->subviews().size(), 1u) << "shown again while shown: nothing";
  const auto activity = window_->subviews()[0];
  EXPECT_EQ(activity->identifier(), kActivityIndicatorIdentifier);
  EXPECT_EQ(activity->frame(), (CGRect{{187.5 - 40, 333.5 - 40}, {80, 80}}));
  EXPECT_TRUE(hasToastActivity(*window_));
  EXPECT_EQ(*screenSnapshot(true)["activity"], Value(true));

  // It has no time-out: after its fade-in it stays shown.
  ASSERT_TRUE(runMainUntil([&] { return std::static_pointer_cast<ToastView>(activity)->phase() == Phase::Shown; }));
  hideToastActivity(*window_);
  EXPECT_FALSE(hasToastActivity(*window_));
  EXPECT_EQ(*screenSnapshot(true)["activity"], Value(true)) << "on screen until its fade-out ends";
  ASSERT_TRUE(runMainUntil([&] { return window_->subviews().empty(); }));
  EXPECT_EQ(*screenSnapshot(true)["activity"], Value(false));

  hideToastActivity(*window_);  // none: nothing happens
  makeToastActivity(*window_, kPositionCenter);
  EXPECT_TRUE(hasToastActivity(*window_)) << "a new one after the old one was hidden";
}

}  // namespace
}  // namespace znt::toast
