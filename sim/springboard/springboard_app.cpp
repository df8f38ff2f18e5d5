#include "springboard_app.h"

#include "znt/foundation/dispatch_queue.h"
#include "znt/iokit/digitizer_hand.h"
#include "znt/uikit/screen_snapshot.h"
#include "znt/uikit/ui_screen.h"
#include "znt/uikit/ui_status_bar_server.h"
#include "znt/webkit/wk_web_view.h"

namespace znt::springboard {

namespace {

Value countEvent(const Value& self, const Array&) {
  if (auto* app = runtime::instanceCast<SpringBoardApp>(self)) ++app->hidEventsHandled;
  return Value();
}

// -[UIApplication openURL:options:completionHandler:]: the URL is handed on
// (noted), then the completion runs with true, later, on the main queue.
Value openURL(const Value& self, const Array& args) {
  auto* app = runtime::instanceCast<SpringBoardApp>(self);
  if (!app || args.empty()) return Value();
  std::string text;
  if (const Url* url = args[0].asUrl()) {
    text = url->absoluteString();
  } else if (const std::string* string = args[0].asString()) {
    text = *string;
  } else {
    return Value();
  }
  app->openedURLs.push_back(std::move(text));
  if (args.size() > 2 && runtime::blockCast(args[2])) {
    DispatchQueue::main().async([completion = args[2]] { (*runtime::blockCast(completion))({Value(true)}); });
  }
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
  registerWebKitClasses();

  auto& application = runtime::registerClass("UIApplication");
  application.addClassMethod("sharedApplication", [](const Value&, const Array&) { return sharedApplication(); });
  application.addMethod("openURL:options:completionHandler:", openURL);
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

void showHomeScreen() {
  auto* app = runtime::instanceCast<SpringBoardApp>(sharedApplication());
  if (app && app->homeScreen) app->homeScreen->makeKeyAndVisible();
}

const Value& sharedBacklightController() {
  static const Value controller(
      std::shared_ptr<const Object>(runtime::makeInstance<BacklightController>(*objc_getClass("SBBacklightController"))));
  return controller;
}

void noteHIDEvent() {
  runtime::instanceCast<BacklightController>(sharedBacklightController())->lastHIDEvent =
      std::chrono::steady_clock::now();
}

void reportTouches(const iokit::HIDEvent& event) {
  if (!iokit::isBuiltInHandEvent(&event)) return;
  const Class overlay = objc_getClass("GeneratedDebugWindow");
  if (!overlay) return;
  const auto server = runtime::sendMessage(overlay->value(), "sharedServer");
  if (!server || server->isAbsent() || server->isNull()) return;
  std::vector<iokit::DigitizerFinger> fingers;
  iokit::handFingers(&event, fingers);
  for (const iokit::DigitizerFinger& finger : fingers) {
    if (finger.index < 1 || finger.index > 30) continue;
    (void)runtime::sendMessage(*server, "updateDebugIndicatorForTouch:withPointInWindowCoordinates:isTouching:",
                               {Value(finger.index - 1), Array{Value(finger.x), Value(finger.y)}, Value(finger.touch)});
  }
}

void requestIdleSleepIfIdle(std::chrono::steady_clock::duration idleTime) {
  auto* controller = runtime::instanceCast<BacklightController>(sharedBacklightController());
  if (std::chrono::steady_clock::now() - controller->lastHIDEvent < idleTime) return;
  controller->idleSleepAllowed = false;
  (void)runtime::sendMessage(sharedBacklightController(), "allowIdleSleep");
  controller->lastRequestAllowed = controller->idleSleepAllowed;
}

bool tapAlertButton(const std::string& title, std::string* error) {
  const auto alert = UIApplication::visibleAlert();
  if (!alert) {
    *error = "no alert is on screen";
    return false;
  }
  if (!alert->tapButton(title)) {
    std::string titles;
    for (const auto& action : alert->actions()) titles += (titles.empty() ? "\"" : ", \"") + action->title() + "\"";
    *error = "the alert has no button \"" + title + "\" (its buttons: " + titles + ")";
    return false;
  }
  return true;
}

Value springBoardSnapshot() {
  const auto* app = runtime::instanceCast<SpringBoardApp>(sharedApplication());
  const auto* backlight = runtime::instanceCast<BacklightController>(sharedBacklightController());
  Value snapshot = screenSnapshot(backlight->lastRequestAllowed);
  Array urls;
  for (const auto& url : app->openedURLs) urls.emplace_back(url);
  snapshot.asDictionary()->set("hidEventsHandled", app->hidEventsHandled);
  snapshot.asDictionary()->set("screenDim", backlight->screenDim);
  snapshot.asDictionary()->set("openedURLs", std::move(urls));
  return snapshot;
}

}  // namespace znt::springboard
