#include "uikit_alert_host.h"

#include <cstdio>

#include "znt/foundation/device_profile.h"
#include "znt/runtime/runtime.h"
#include "znt/uikit/ui_screen.h"
#include "znt/uikit/ui_window.h"

namespace znt::hidrecorder {

namespace {

UIAlertAction::Style styleOf(AlertButton::Style style) {
  return style == AlertButton::Style::Cancel ? UIAlertAction::Style::Cancel : UIAlertAction::Style::Default;
}

// Takes the window off the screen for good: its content leaves the window,
// the controller goes, and the window is hidden and leaves its scene.
void tearDownWindow(const std::shared_ptr<UIWindow>& window) {
  if (!window) return;
  if (const auto& root = window->rootViewController(); root && root->view()) root->view()->removeFromSuperview();
  window->setRootViewController(nullptr);
  window->setHidden(true);
  window->setWindowScene(nullptr);
}

// Class method "sharedX" of a runtime class, or absent.
Value shared(const char* className, const char* selector) {
  Class cls = objc_getClass(className);
  if (!cls) return Value();
  return runtime::sendMessage(cls->value(), selector).value_or(Value());
}

}  // namespace

void UIKitAlertHost::present(AlertContent content) {
  auto window = UIView::make<UIWindow>();
  window->setFrame(UIScreen::mainScreen().bounds());
  window->setRootViewController(runtime::makeInstance<UIViewController>(UIViewController::controllerClass()));
  window->setWindowLevel(UIWindowLevelAlert + 1);
  if (alertScene_ && DeviceProfile::load().systemVersionAtLeast(16)) window->setWindowScene(alertScene_);
  window->makeKeyAndVisible();

  auto alert = std::make_shared<UIAlertController>(std::move(content.title), std::move(content.message));
  for (auto& button : content.buttons) {
    alert->addAction(std::make_shared<UIAlertAction>(
        std::move(button.title), styleOf(button.style),
        [action = std::move(button.action)](UIAlertAction&) {
          if (action) action();
        }));
  }
  tearDownWindow(window_);  // one alert window at a time
  window_ = window;
  window->rootViewController()->presentViewController(std::move(alert));
}

void UIKitAlertHost::dismissAnimated() {
  const std::shared_ptr<UIWindow> window = window_;
  if (!window) return;
  const auto& root = window->rootViewController();
  if (root && std::dynamic_pointer_cast<UIAlertController>(root->presentedViewController())) {
    // The alert leaves at once; its window goes once the dismissal's
    // animation is over, on a later turn of the main queue.
    root->dismissPresentedViewController();
    mainQueue_.post([this, window] {
      tearDownWindow(window);
      if (window_ == window) window_.reset();
    });
    return;
  }
  tearDown();
}

void UIKitAlertHost::tearDown() {
  tearDownWindow(window_);
  window_.reset();
}

bool UIKitAlertHost::screenIsDim() {
  const Value backlight = shared("SBBacklightController", "sharedInstance");
  if (!runtime::respondsToSelector(backlight, "screenIsDim")) return false;
  const auto answer = runtime::sendMessage(backlight, "screenIsDim");
  const bool* dim = answer ? answer->asBoolean() : nullptr;
  return dim && *dim;
}

void UIKitAlertHost::openURL(const std::string& url, std::function<void()> completion) {
  const Value application = shared("UIApplication", "sharedApplication");
  const Value block = runtime::makeBlock([completion = std::move(completion)](const Array&) {
    if (completion) completion();
    return Value();
  });
  std::string error;
  if (!runtime::sendMessage(application, "openURL:options:completionHandler:",
                            {Value(Url::absolute(url)), Value(Dictionary{}), block}, &error)) {
    std::fprintf(stderr, "libznthidrecorder: cannot open %s: %s\n", url.c_str(), error.c_str());
  }
}

void UIKitAlertHost::sceneBecameVisible(const Value& scene) {
  auto* windowScene = runtime::instanceCast<UIWindowScene>(scene);
  if (!windowScene || !windowScene->objectClass().name().starts_with("SB") ||
      !DeviceProfile::load().systemVersionAtLeast(16)) {
    return;
  }
  alertScene_ = windowScene->shared_from_this();
}

}  // namespace znt::hidrecorder
