#include "springboard_app.h"

#include "znt/uikit/screen_snapshot.h"
#include "znt/uikit/ui_screen.h"
#include "znt/uikit/ui_status_bar_server.h"

namespace znt::springboard {

namespace {

Value countEvent(const Value& self, const Array&) {
  if (auto* app = runtime::instanceCast<SpringBoardApp>(self)) ++app->hidEventsHandled;
  return Value();
}

Value finishLaunching(const Value& self, const Array&) {
  auto* app = runtime::instanceCast<SpringBoardApp>(self);
  if (!app || app->launched) return Value();
  app->launched = true;
  app->scene = runtime::makeInstance<UIWindowScene>(*objc_getClass("SBWindowScene"));
  app->homeScreen = UIView::make<UIWindow>(*objc_getClass("SBHomeScreenWindow"));
  app->homeScreen->setIdentifier("SBHomeScreen");
  app->homeScreen->setFrame(UIScreen::mainScreen().bounds());
  app->homeScreen->setBackgroundColor(UIColor::black());
  app->homeScreen->setWindowScene(app->scene);
  app->homeScreen->makeKeyAndVisible();
  return Value();
}

}  // namespace

void registerSpringBoardClasses() {
  // UIKit's classes, so that libraries find them by name from the start.
  (void)UILabel::labelClass();
  (void)UIAutoRotatingWindow::autoRotatingWindowClass();
  (void)UIApplicationRotationFollowingControllerNoTouches::noTouchesClass();
  (void)UIAlertController::alertClass();
  (void)UIStatusBarServer::serverClass();

  auto& application = runtime::registerClass("UIApplication");
  application.addClassMethod("sharedApplication", [](const Value&, const Array&) { return sharedApplication(); });
  auto& springBoard = runtime::registerClass("SpringBoard", &application);
  springBoard.addMethod("applicationDidFinishLaunching:", finishLaunching);
  springBoard.addMethod("__handleHIDEvent:", countEvent);
  springBoard.addMethod("__handleHIDEvent:withUIEvent:", countEvent);

  runtime::registerClass("SBWindowScene", &UIWindowScene::sceneClass());
  runtime::registerClass("SBHomeScreenWindow", &UIWindow::windowClass());

  auto& backlight = runtime::registerClass("SBBacklightController");
  backlight.addClassMethod("sharedInstance", [](const Value&, const Array&) { return sharedBacklightController(); });
  backlight.addMethod("allowIdleSleep", [](const Value& self, const Array&) {
    if (auto* controller = runtime::instanceCast<BacklightController>(self)) controller->idleSleepAllowed = true;
    return Value();
  });
  backlight.addMethod("screenIsDim", [](const Value& self, const Array&) {
    const auto* controller = runtime::instanceCast<BacklightController>(self);
    return Value(controller && controller->screenDim);
  });
}

const Value& sharedApplication() {
  static const Value app(std::shared_ptr<const Object>(runtime::makeInstance<SpringBoardApp>(*objc_getClass("SpringBoard"))));
  return app;
}

const Value& sharedBacklightController() {
  static const Value controller(
      std::shared_ptr<const Object>(runtime::makeInstance<BacklightController>(*objc_getClass("SBBacklightController"))));
  return controller;
}

bool idleSleepAllowedNow() {
  auto* controller = runtime::instanceCast<BacklightController>(sharedBacklightController());
  controller->idleSleepAllowed = false;
  (void)runtime::sendMessage(sharedBacklightController(), "allowIdleSleep");
  return controller->idleSleepAllowed;
}

Value springBoardSnapshot() {
  Value snapshot = screenSnapshot(idleSleepAllowedNow());
  const auto* app = runtime::instanceCast<SpringBoardApp>(sharedApplication());
  const auto* backlight = runtime::instanceCast<BacklightController>(sharedBacklightController());
  snapshot.asDictionary()->set("hidEventsHandled", app->hidEventsHandled);
  snapshot.asDictionary()->set("screenDim", backlight->screenDim);
  return snapshot;
}

}  // namespace znt::springboard
