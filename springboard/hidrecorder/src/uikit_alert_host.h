// The controller's alerts drawn with SpringBoard's UIKit: a window of its own
// just above the system alerts, a plain view controller in it, and a
// UIAlertController presented from that, animated. On system 16.0 and later
// the window joins the alert scene, the SpringBoard scene that last became
// visible (sceneBecameVisible, called by the scene hook).
//
// Also what else of SpringBoard the alerts need: whether the screen is dim
// (SBBacklightController) and opening a URL (UIApplication), both through
// the runtime, so they reach SpringBoard's own classes and any hooks on them.
//
// Main thread only.
#pragma once

#include <memory>

#include "controller.h"
#include "znt/foundation/run_loop.h"
#include "znt/foundation/value.h"

namespace znt {
class UIWindow;
class UIWindowScene;
}  // namespace znt

namespace znt::hidrecorder {

class UIKitAlertHost : public AlertHost {
 public:
  // mainQueue: where the end of a dismissal's animation is waited for.
  explicit UIKitAlertHost(RunLoop& mainQueue) : mainQueue_(mainQueue) {}

  void present(AlertContent alert) override;
  void dismissAnimated() override;
  void tearDown() override;
  [[nodiscard]] bool screenIsDim() override;
  void openURL(const std::string& url, std::function<void()> completion) override;

  // A window scene became visible: a SpringBoard scene (class name beginning
  // with "SB") becomes the alert scene on system 16.0 and later, replacing
  // any earlier one.
  void sceneBecameVisible(const Value& scene);

  [[nodiscard]] const std::shared_ptr<UIWindowScene>& alertScene() const { return alertScene_; }

 private:
  RunLoop& mainQueue_;
  std::shared_ptr<UIWindow> window_;
  std::shared_ptr<UIWindowScene> alertScene_;
};

}  // namespace znt::hidrecorder
