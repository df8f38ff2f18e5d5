#include <gtest/gtest.h>

#include "znt/testing/device_root_fixture.h"
#include "znt/testing/value_trees.h"
#include "znt/uikit/screen_snapshot.h"
#include "znt/uikit/ui_status_bar_server.h"
#include "znt/uikit/ui_window.h"

namespace {

using znt::testing::json;

using namespace znt;

using ScreenSnapshot = znt::testing::DeviceRootTest;

TEST_F(ScreenSnapshot, AnEmptyScreenHasEveryKey) {
  const Value snapshot = screenSnapshot(true);
  EXPECT_EQ(*snapshot["bar"], json(R"({"visible": false, "text": "", "background": null, "runs": []})"));
  for (const char* key : {"touches", "toasts", "webViews", "windows"}) EXPECT_EQ(*snapshot[key], Value(Array{})) << key;
  EXPECT_EQ(*snapshot["statusBar"], json(R"({"overrides": []})"));
  EXPECT_EQ(*snapshot["activity"], Value(false));
  EXPECT_EQ(*snapshot["alert"], Value::null());
  EXPECT_EQ(*snapshot["idleSleepAllowed"], Value(true));
  EXPECT_TRUE(jsonFromValue(snapshot));
}

TEST_F(ScreenSnapshot, AnAnimationIsItsDurationAndCurveOrNull) {
  EXPECT_EQ(snapshotValue(std::optional<UIViewAnimation>()), Value::null());
  EXPECT_EQ(snapshotValue(UIViewAnimation{0.5, CAMediaTimingFunction::EaseIn}),
            json(R"({"duration": 0.5, "curve": "easeIn"})"));
  auto view = UIView::make();
  EXPECT_EQ(*Value(view->snapshot())["animation"], Value::null());
  UIView::animateWithDuration(0.25, [&] { view->setAlpha(0.5); });
  EXPECT_EQ(*Value(view->snapshot())["animation"], json(R"({"duration": 0.25, "curve": "easeInEaseOut"})"));
}

TEST_F(ScreenSnapshot, ShowsTheOverlaysViewsByTheirIdentifiers) {
  auto barWindow = UIView::make<UIAutoRotatingWindow>();
  barWindow->updateForOrientation(UIInterfaceOrientationPortrait);
  barWindow->setWindowLevel(UIWindowLevelStatusBar + 1);
  barWindow->setHidden(false);
  auto bar = UIView::make<UILabel>();
  bar->setIdentifier(kLoggingBarIdentifier);
  bar->setBackgroundColor(UIColor{0, 0, 0, 0.6});
  NSAttributedString text;
  text.text = "red plain";
  text.runs = {{0, 4, UIColor{1, 0, 0, 1}, std::nullopt, UIFont::boldSystemFont(13), UnderlineStyle::None},
               {4, 5, UIColor::white(), UIColor{0, 0, 1, 1}, UIFont::boldSystemFont(13), UnderlineStyle::Double}};
  bar->setAttributedText(text);
  barWindow->addSubview(bar);

  auto dotWindow = UIView::make<UIWindow>();
  dotWindow->setHidden(false);
  for (int index : {3, 1}) {
    auto dot = UIView::make();
    dot->setIdentifier(kTouchIndicatorIdentifier);
    dot->setTag(index);
    dot->setFrame({{10.0 * index, 20}, {10, 10}});
    dot->setBackgroundColor(UIColor{0, 1, 0, 1});
    dot->setHidden(index == 3);
    dotWindow->addSubview(dot);
  }
  auto toast = UIView::make();
  toast->setIdentifier(kToastIdentifier);
  toast->userInfo().set("position", "bottom");
  toast->setFrame({{100, 600}, {100, 40}});
  auto toastText = UIView::make<UILabel>();
  toastText->setText("Task Terminated");
  toast->addSubview(toastText);
  dotWindow->addSubview(toast);
  auto spinner = UIView::make();
  spinner->setIdentifier(kActivityIndicatorIdentifier);
  dotWindow->addSubview(spinner);

  auto webWindow = UIView::make<UIWindow>();
  webWindow->setFrame({{20, 30}, {200, 100}});
  webWindow->setWindowLevel(1500);
  webWindow->setAlpha(0.5);
  auto web = UIView::make();
  web->setIdentifier(kWebViewIdentifier);
  web->setTag(7);
  web->setFrame({{0, 0}, {200, 100}});
  webWindow->addSubview(web);

  UIStatusBarServer::addStyleOverrides(0x8000);
  const Value snapshot = screenSnapshot(false);
  UIStatusBarServer::removeStyleOverrides(0x8000);

  EXPECT_EQ(*snapshot["bar"], json(R"({"visible": true, "text": "red plain", "background": "#00000099", "runs": [
      {"text": "red ", "color": "#ff0000ff", "background": null, "bold": true, "underline": 0, "size": 13},
      {"text": "plain", "color": "#ffffffff", "background": "#0000ffff", "bold": true, "underline": 2, "size": 13}]})"));
  EXPECT_EQ(*snapshot["touches"], json(R"([
      {"index": 1, "visible": true, "center": [15, 25], "color": "#00ff00ff"},
      {"index": 3, "visible": false, "center": [35, 25], "color": "#00ff00ff"}])"));
  EXPECT_EQ(*snapshot["toasts"], json(R"([{"orientation": 1, "text": "Task Terminated", "position": "bottom",
                                           "center": [150, 620], "size": [100, 40], "duration": null,
                                           "phase": null}])"));
  EXPECT_EQ(*snapshot["activity"], Value(true));
  EXPECT_EQ(*snapshot["webViews"],
            json(R"([{"id": 7, "visible": false, "frame": [20, 30, 200, 100], "level": 1500, "alpha": 0.5,
                      "viewAlpha": 1, "cornerRadius": 0, "rotation": 0, "takesTouches": true,
                      "draggable": false, "animation": null}])"));
  EXPECT_EQ(*snapshot["statusBar"], json(R"({"overrides": [32768]})"));
  EXPECT_EQ(*snapshot["idleSleepAllowed"], Value(false));

  const Array& windows = *snapshot["windows"]->asArray();
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(*windows[0]["level"], Value(0)) << "lowest level first";
  EXPECT_EQ(*windows[1]["level"], Value(1001));
  EXPECT_EQ(*windows[2]["level"], Value(1500));
  EXPECT_EQ(*windows[1]["class"], Value("UIAutoRotatingWindow"));
  EXPECT_EQ(*windows[1]["subviews"]->asArray()->at(0)["identifier"], Value(kLoggingBarIdentifier));

  bar->setHidden(true);
  EXPECT_EQ(*(*screenSnapshot(false)["bar"])["visible"], Value(false));
  const auto text2 = jsonFromValue(snapshot);
  ASSERT_TRUE(text2);
}

}  // namespace

namespace {

// A toast in the view of a rotation-following controller is listed where
// the user holding the device that way sees it.
TEST_F(ScreenSnapshot, AToastOfARotatedWindowIsWhereItsOrientationPutsIt) {
  const struct {
    int orientation;
    double centerX, centerY;  // of a toast 30 points below the middle of its view's top edge
  } cases[] = {
      {UIInterfaceOrientationPortrait, 187.5, 30},
      {UIInterfaceOrientationLandscapeRight, 375 - 30, 333.5},
      {UIInterfaceOrientationLandscapeLeft, 30, 333.5},
      {UIInterfaceOrientationPortraitUpsideDown, 187.5, 667 - 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    auto window = UIView::make<UIAutoRotatingWindow>();
    window->_initWithFrame(CGRect{}, false);
    window->commonInit();
    window->setFrame({{0, 0}, {375, 667}});
    window->setRootViewController(std::make_shared<UIApplicationRotationFollowingControllerNoTouches>());
    window->updateForOrientation(c.orientation);
    window->setHidden(false);
    UIView& root = *window->rootViewController()->view();
    const bool landscape = c.orientation == 3 || c.orientation == 4;
    EXPECT_EQ(root.bounds().size, landscape ? (CGSize{667, 375}) : (CGSize{375, 667}));

    auto toast = UIView::make();
    toast->setIdentifier(kToastIdentifier);
    toast->setFrame({{0, 0}, {40, 20}});
    toast->setCenter({root.bounds().size.width / 2, 30});
    root.addSubview(toast);
    const Value toasts = *screenSnapshot(true)["toasts"];
    ASSERT_EQ(toasts.asArray()->size(), 1u);
    EXPECT_EQ(*(*toasts.asArray())[0]["orientation"], Value(c.orientation));
    EXPECT_EQ(*(*toasts.asArray())[0]["center"], Value(Array{c.centerX, c.centerY}));
  }
}

}  // namespace
