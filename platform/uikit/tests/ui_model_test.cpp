#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "znt/testing/device_root_fixture.h"
#include "znt/uikit/ui_screen.h"
#include "znt/uikit/ui_status_bar_server.h"
#include "znt/uikit/ui_gesture_recognizer.h"
#include "znt/uikit/ui_window.h"

namespace {

using namespace znt;

TEST(UIColor, HexTextIsLowerCaseRGBA) {
  struct Case {
    UIColor color;
    const char* hex;
  } cases[] = {
      {UIColor::white(), "#ffffffff"},
      {UIColor::clear(), "#00000000"},
      {UIColor{0, 0, 0, 0.6}, "#00000099"},
      {UIColor{1, 0, 0, 128 / 255.0}, "#ff000080"},
      {UIColor::fromWhite(0.337), "#565656ff"},
      {UIColor::fromHSB(1.0, 0.4, 1.0), "#ff9999ff"},
      {UIColor::fromHSB(1 / 3.0, 0.4, 1.0), "#99ff99ff"},
      {UIColor::fromHSB(2 / 3.0, 0.4, 1.0), "#9999ffff"},
      {UIColor{2, -1, 0.5, 1}, "#ff0080ff"},  // out of range clamps
  };
  for (const auto& c : cases) EXPECT_EQ(c.color.hexText(), c.hex);
}

TEST(UIView, TreesPlaceSubviewsAndAddUpTheirOrigins) {
  auto window = UIView::make<UIWindow>();
  window->setFrame({{10, 20}, {300, 400}});
  auto box = UIView::make();
  box->setFrame({{5, 5}, {100, 100}});
  auto dot = UIView::make();
  dot->setFrame({{1, 2}, {10, 10}});
  window->addSubview(box);
  box->addSubview(dot);
  EXPECT_EQ(dot->window(), window.get());
  EXPECT_EQ(dot->frameOnScreen(), (CGRect{{16, 27}, {10, 10}}));
  EXPECT_EQ(dot->center(), (CGPoint{6, 7}));
  dot->setCenter({50, 50});
  EXPECT_EQ(dot->frame(), (CGRect{{45, 45}, {10, 10}}));

  EXPECT_FALSE(dot->isVisibleOnScreen()) << "windows start hidden";
  window->setHidden(false);
  EXPECT_TRUE(dot->isVisibleOnScreen());
  box->setAlpha(0);
  EXPECT_FALSE(dot->isVisibleOnScreen());
  box->setAlpha(1);

  // Moving a view takes it from its old superview.
  window->addSubview(dot);
  EXPECT_TRUE(box->subviews().empty());
  EXPECT_EQ(dot->superview(), window.get());
  dot->removeFromSuperview();
  EXPECT_EQ(dot->window(), nullptr);
  EXPECT_FALSE(dot->isVisibleOnScreen()) << "a view outside any window is not on screen";
}

TEST(UILabel, PlainTextIsOneRunInTheLabelsColourAndFont) {
  auto label = UIView::make<UILabel>();
  label->setTextColor(UIColor::white());
  label->setFont(UIFont::boldSystemFont(13));
  label->setText("hello");
  ASSERT_EQ(label->attributedText().runs.size(), 1u);
  const auto& run = label->attributedText().runs[0];
  EXPECT_EQ(label->attributedText().textOf(run), "hello");
  EXPECT_EQ(run.color, UIColor::white());
  EXPECT_TRUE(run.font.bold);
  label->setText("");
  EXPECT_TRUE(label->attributedText().runs.empty());
}

TEST(UILabel, SizeToFitKeepsTheWidthAndFitsOneLine) {
  auto label = UIView::make<UILabel>();
  label->setFont(UIFont::boldSystemFont(13));
  label->setFrame({{0, 0}, {375, DBL_MAX}});
  label->setText("a long line\nwith a break");
  label->sizeToFit();
  EXPECT_EQ(label->frame().size.width, 375);
  EXPECT_EQ(label->frame().size.height, 16);
  label->setNumberOfLines(0);
  label->sizeToFit();
  EXPECT_EQ(label->frame().size.height, 32);
}

TEST(NSLayoutConstraint, PinsEdgesAndFollowsItsConstantAndTheSecondView) {
  auto window = UIView::make<UIWindow>();
  window->setFrame({{0, 0}, {375, 667}});
  auto label = UIView::make<UILabel>();
  label->setFrame({{0, 0}, {10, 20}});
  window->addSubview(label);
  auto leading = NSLayoutConstraint::make(*label, NSLayoutConstraint::Attribute::Leading, *window);
  auto trailing = NSLayoutConstraint::make(*label, NSLayoutConstraint::Attribute::Trailing, *window);
  auto top = NSLayoutConstraint::make(*label, NSLayoutConstraint::Attribute::Top, *window, 31);
  for (auto* c : {&leading, &trailing, &top}) (*c)->setActive(true);
  EXPECT_EQ(label->frame(), (CGRect{{0, 31}, {375, 20}}));
  top->setConstant(0);
  EXPECT_EQ(label->frame().origin.y, 0);
  window->setFrame({{0, 0}, {667, 375}});
  EXPECT_EQ(label->frame().size.width, 667);
  top->setActive(false);
  top->setConstant(50);
  EXPECT_EQ(label->frame().origin.y, 0) << "an inactive constraint moves nothing";
  EXPECT_EQ(label->constraints().size(), 2u);
  label->removeFromSuperview();
  label.reset();
  window->setFrame({{0, 0}, {100, 100}});  // the label is gone: nothing to lay out, nothing to crash
  leading->setConstant(3);
  EXPECT_FALSE(leading->isActive());
}

using UIWindowModel = znt::testing::DeviceRootTest;

TEST_F(UIWindowModel, WindowsAreListedByLevelWhileTheyLive) {
  auto high = UIView::make<UIWindow>();
  high->setWindowLevel(UIWindowLevelStatusBar + 1);
  auto low = UIView::make<UIWindow>();
  auto gone = UIView::make<UIWindow>();
  gone.reset();
  const auto windows = UIApplication::windows();
  std::vector<UIWindow*> mine;
  for (const auto& w : windows) {
    if (w == high || w == low) mine.push_back(w.get());
  }
  EXPECT_EQ(mine, (std::vector<UIWindow*>{low.get(), high.get()}));
  EXPECT_EQ(windows.size(), 2u) << "a released window leaves the list";
}

TEST_F(UIWindowModel, ShowingAWindowInASceneTellsTheSceneThroughTheRuntime) {
  writeDeviceFile("/System/Library/CoreServices/DeviceProfile.plist",
                  R"(<?xml version="1.0"?><plist version="1.0"><dict><key>ScreenHeight</key><integer>2532</integer>)"
                  R"(<key>ScreenWidth</key><integer>1170</integer><key>ScreenScale</key><integer>3</integer>)"
                  R"(<key>SafeAreaInsets</key><dict><key>3</key><array><integer>0</integer><integer>44</integer>)"
                  R"(<integer>20</integer><integer>44</integer></array></dict></dict></plist>)");
  auto& sbScene = runtime::registerClass("SBTestWindowScene", &UIWindowScene::sceneClass());
  std::vector<std::string> seen;
  static IMP previous;
  ASSERT_TRUE(MSHookMessageEx(&sbScene, "_delegate_windowDidBecomeVisible:",
                              [&](const Value& self, const Array& args) {
                                previous(self, args);
                                seen.push_back(runtime::instanceCast<UIView>(args.at(0))->identifier());
                                return Value();
                              },
                              &previous));
  auto scene = runtime::makeInstance<UIWindowScene>(sbScene);
  auto window = UIView::make<UIWindow>();
  window->setIdentifier("first");
  window->setWindowScene(scene);
  window->setHidden(false);
  window->setHidden(false);  // already visible: no second call
  window->setHidden(true);
  window->makeKeyAndVisible();
  auto sceneless = UIView::make<UIWindow>();
  sceneless->setHidden(false);
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "first"}));

  EXPECT_EQ(*runtime::sendMessage(scene->value(), "_safeAreaInsetsForInterfaceOrientation:", {1}),
            Value(Array{47, 0, 34, 0}))
      << "a tall screen's default";
  EXPECT_EQ(*runtime::sendMessage(scene->value(), "_safeAreaInsetsForInterfaceOrientation:", {3}),
            Value(Array{0, 44, 20, 44}))
      << "the profile's own";
}

TEST_F(UIWindowModel, AutoRotatingWindowsCoverTheScreenForTheirOrientation) {
  UIScreen::forgetScreens();
  auto window = UIView::make<UIAutoRotatingWindow>();
  window->_initWithFrame({}, false);
  window->commonInit();
  EXPECT_EQ(window->frame(), CGRect{});
  EXPECT_EQ(window->backgroundColor(), std::nullopt);
  window->updateForOrientation(UIInterfaceOrientationLandscapeLeft);
  EXPECT_EQ(window->frame(), (CGRect{{0, 0}, {375, 667}}));
  EXPECT_EQ(window->interfaceOrientation(), UIInterfaceOrientationLandscapeLeft);
  EXPECT_EQ(window->objectClass().name(), "UIAutoRotatingWindow");
  EXPECT_TRUE(window->objectClass().isSubclassOf(UIWindow::windowClass()));
}

TEST_F(UIWindowModel, TheRootViewFollowsTheWindowsSizeForItsOrientation) {
  UIScreen::forgetScreens();
  auto window = UIView::make<UIAutoRotatingWindow>();
  window->_initWithFrame({}, false);
  window->setRootViewController(std::make_shared<UIApplicationRotationFollowingController>());
  window->updateForOrientation(UIInterfaceOrientationLandscapeRight);
  UIView& root = *window->rootViewController()->view();
  EXPECT_EQ(root.frame(), (CGRect{{-146, 146}, {667, 375}}));
  // A landscape root takes the new size turned, centred in the window.
  window->setFrame({{10, 20}, {300, 200}});
  EXPECT_EQ(root.frame(), (CGRect{{50, -50}, {200, 300}}));
  EXPECT_EQ(root.rotation(), 1.5707963267948966);
  window->setFrame({{40, 60}, {300, 200}});
  EXPECT_EQ(root.frame(), (CGRect{{50, -50}, {200, 300}})) << "a move leaves the root view as it is";

  auto plain = UIView::make<UIWindow>();
  plain->setRootViewController(std::make_shared<UIViewController>());
  plain->setFrame({{5, 5}, {120, 80}});
  EXPECT_EQ(plain->rootViewController()->view()->frame(), (CGRect{{0, 0}, {120, 80}}));
}

TEST_F(UIWindowModel, AlertsArePresentedAndTheirButtonsDismissThem) {
  auto window = UIView::make<UIWindow>();
  window->setRootViewController(std::make_shared<UIApplicationRotationFollowingControllerNoTouches>());
  window->setHidden(false);
  EXPECT_FALSE(window->rootViewController()->takesTouches());
  EXPECT_EQ(UIApplication::visibleAlert(), nullptr);

  std::vector<std::string> tapped;
  auto alert = std::make_shared<UIAlertController>("Zentara", "Stop the script?");
  for (auto [title, style] : {std::pair{"Stop", UIAlertAction::Style::Default},
                              std::pair{"Cancel", UIAlertAction::Style::Cancel}}) {
    alert->addAction(std::make_shared<UIAlertAction>(
        title, style, [&](UIAlertAction& action) { tapped.push_back(action.title()); }));
  }
  window->rootViewController()->presentViewController(alert);
  EXPECT_EQ(UIApplication::visibleAlert(), alert);
  window->setHidden(true);
  EXPECT_EQ(UIApplication::visibleAlert(), nullptr) << "a hidden window shows no alert";
  window->setHidden(false);

  EXPECT_FALSE(alert->tapButton("Maybe"));
  EXPECT_EQ(UIApplication::visibleAlert(), alert);
  alert.reset();  // the window's controller keeps it
  EXPECT_TRUE(UIApplication::visibleAlert()->tapButton("Cancel"));
  EXPECT_EQ(tapped, std::vector<std::string>{"Cancel"});
  EXPECT_EQ(UIApplication::visibleAlert(), nullptr);
}

TEST(UIStatusBarServer, OverridesAreASetChangedByClassMessages) {
  Class server = objc_getClass("UIStatusBarServer");
  if (!server) server = &UIStatusBarServer::serverClass();
  ASSERT_TRUE(runtime::sendMessage(server->value(), "addStyleOverrides:", {0x8000}));
  UIStatusBarServer::addStyleOverrides(0x400);
  UIStatusBarServer::addStyleOverrides(0x8000);
  EXPECT_EQ(UIStatusBarServer::styleOverrides(), (std::vector<int>{0x400, 0x8000}));
  ASSERT_TRUE(runtime::sendMessage(server->value(), "removeStyleOverrides:", {0x8000}));
  UIStatusBarServer::removeStyleOverrides(0x1);  // not in force: nothing
  EXPECT_EQ(UIStatusBarServer::styleOverrides(), (std::vector<int>{0x400}));
  UIStatusBarServer::removeStyleOverrides(0x400);
}

}  // namespace

TEST(UIViewAnimation, ChangesTakeTheirValuesAtOnceAndNoteTheAnimation) {
  auto view = UIView::make();
  view->setAlpha(0.2);
  EXPECT_FALSE(view->animation()) << "outside an animation nothing is noted";

  // A view animation inside a transaction that set a curve takes that curve.
  CATransaction::begin();
  CATransaction::setAnimationDuration(0.5);
  CATransaction::setAnimationTimingFunction(CAMediaTimingFunction::Linear);
  UIView::animateWithDuration(0.5, [&] { view->setAlpha(0.8); });
  CATransaction::commit();
  EXPECT_EQ(view->alpha(), 0.8);
  EXPECT_EQ(view->animation(), (UIViewAnimation{0.5, CAMediaTimingFunction::Linear}));

  // Without a curve from a transaction, the view animation's own.
  auto other = UIView::make();
  UIView::animateWithDuration(0.3, [&] { other->setFrame({{1, 2}, {3, 4}}); });
  EXPECT_EQ(other->animation(), (UIViewAnimation{0.3, CAMediaTimingFunction::EaseInEaseOut}));

  // Layer properties follow an open transaction with actions; view
  // properties do not; disabled actions animate nothing.
  const struct {
    bool disableActions;
    bool layerChange;
    bool noted;
  } cases[] = {{false, true, true}, {false, false, false}, {true, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.disableActions) + " " + std::to_string(c.layerChange));
    auto layered = UIView::make();
    CATransaction::begin();
    CATransaction::setAnimationDuration(2);
    CATransaction::setAnimationTimingFunction(CAMediaTimingFunction::EaseOut);
    CATransaction::setDisableActions(c.disableActions);
    if (c.layerChange) {
      layered->setCornerRadius(8);
    } else {
      layered->setAlpha(0.5);
    }
    CATransaction::commit();
    EXPECT_EQ(layered->animation().has_value(), c.noted);
    if (c.noted) {
      EXPECT_EQ(layered->animation(), (UIViewAnimation{2, CAMediaTimingFunction::EaseOut}));
    }
  }
  EXPECT_EQ(CATransaction::current(), nullptr);
}

TEST(UIView, FlexibleSubviewsFollowTheirSuperviewsSize) {
  auto outer = UIView::make();
  outer->setFrame({{0, 0}, {100, 50}});
  auto both = UIView::make(), widthOnly = UIView::make(), fixed = UIView::make();
  both->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  widthOnly->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  for (const auto& v : {both, widthOnly, fixed}) {
    v->setFrame({{5, 5}, {90, 40}});
    outer->addSubview(v);
  }
  outer->setFrame({{10, 10}, {200, 80}});
  EXPECT_EQ(both->frame(), (CGRect{{5, 5}, {190, 70}}));
  EXPECT_EQ(widthOnly->frame(), (CGRect{{5, 5}, {190, 40}}));
  EXPECT_EQ(fixed->frame(), (CGRect{{5, 5}, {90, 40}}));
}

TEST_F(UIWindowModel, APanRecogniserCallsItsTargetWithTheFingerInTheViewsCoordinates) {
  struct Seen {
    std::vector<UIGestureRecognizerState> states;
    std::vector<CGPoint> locations;
  };
  static Seen seen;
  seen = {};
  runtime::Class& cls = runtime::registerClass("TestPanTarget");
  cls.addMethod("pan:", [](const Value&, const Array& a) {
    auto* pan = runtime::instanceCast<UIPanGestureRecognizer>(a.at(0));
    seen.states.push_back(pan->state());
    seen.locations.push_back(pan->locationInView(pan->view()));
    return Value();
  });
  auto window = UIView::make<UIWindow>();
  window->setFrame({{100, 200}, {50, 50}});
  auto pan = std::make_shared<UIPanGestureRecognizer>(runtime::makeInstanceValue(cls), "pan:");
  window->addGestureRecognizer(pan);
  EXPECT_EQ(pan->view(), window.get());

  EXPECT_TRUE(pan->play(UIGestureRecognizerState::Began, {110, 220}));
  window->setFrame({{120, 200}, {50, 50}});  // moved by 20: the finger is 20 further left in it
  EXPECT_TRUE(pan->play(UIGestureRecognizerState::Ended, {130, 225}));
  pan->setEnabled(false);
  EXPECT_FALSE(pan->play(UIGestureRecognizerState::Began, {0, 0}));

  EXPECT_EQ(seen.states, (std::vector{UIGestureRecognizerState::Began, UIGestureRecognizerState::Ended}));
  EXPECT_EQ(seen.locations, (std::vector{CGPoint{10, 20}, CGPoint{10, 25}}));
}
