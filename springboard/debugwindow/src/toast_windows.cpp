// The server's toasts: one overlay window per interface orientation, each
// with a rotation-following root controller whose view holds that
// orientation's toasts, and the activity indicator in the portrait window.
// Drawing, timing and fading are the toast facility's (znt/toast/toast.h).

#include <cmath>

#include "generated_debug_window.h"
#include "znt/foundation/device_profile.h"
#include "znt/toast/toast.h"

namespace znt::debugwindow {

namespace {

constexpr double kToastMargin = 16;

// The view a toast window's toasts go into: its root controller's.
UIView* toastHost(const PassWindow& window) {
  const auto& controller = window.rootViewController();
  return controller ? controller->view().get() : nullptr;
}

// An orientation number that names a toast window: 1 to 4, as an integer.
std::optional<int> orientationOf(const Value& value) {
  const Number* number = value.asNumber();
  if (!number) return std::nullopt;
  const double given = number->toDouble();
  if (given != std::floor(given) || given < 1 || given > 4) return std::nullopt;
  return static_cast<int>(given);
}

}  // namespace

void GeneratedDebugWindow::setupToastWindows() {
  for (const int orientation : kToastWindowOrientations) {
    auto window = PassWindow::make(orientation);
    window->setIdentifier(kToastWindowIdentifier);
    window->setWindowLevel(UIWindowLevelStatusBar + 1);
    window->setBackgroundColor(UIColor::clear());
    window->setRootViewController(std::make_shared<UIApplicationRotationFollowingControllerNoTouches>());
    window->setUserInteractionEnabled(false);
    window->setHidden(false);
    debugToastWindows_[orientation] = std::move(window);
  }
}

void GeneratedDebugWindow::adjustVerticalPosition(const std::optional<std::string>& position,
                                                  std::int64_t orientation) {
  if (!position || !DeviceProfile::load().systemVersionAtLeast(16)) return;
  toast::ToastStyle& style = toast::ToastManager::shared().style;
  if (*position == toast::kPositionCenter) {
    style.verticalMargin = kToastMargin;
    return;
  }
  if (*position != toast::kPositionBottom || !windowScene_) return;
  if (const auto insets = safeAreaInsets(*windowScene_, orientation)) {
    style.verticalMargin = insets->bottom + kToastMargin;
  }
}

void GeneratedDebugWindow::presentToast(const Value& message, const Value& duration, const Value& position,
                                        const Value& orientation) {
  setupDebugViewsIfNeeded();
  const std::optional<std::string> place = position.asString() ? std::optional(*position.asString()) : std::nullopt;
  const std::int64_t number = orientation.asNumber() ? orientation.asNumber()->toInt64() : 0;
  adjustVerticalPosition(place, number);
  const auto windowOrientation = orientationOf(orientation);
  if (!windowOrientation || !message.asString()) return;
  const auto window = debugToastWindows_.find(*windowOrientation);
  UIView* host = window != debugToastWindows_.end() ? toastHost(*window->second) : nullptr;
  if (!host) return;
  const double seconds =
      duration.asNumber() ? duration.asNumber()->toDouble() : toast::ToastManager::shared().defaultDuration;
  toast::makeToast(*host, *message.asString(), std::isfinite(seconds) ? seconds : 0, place.value_or(""));
}

void GeneratedDebugWindow::hideOldestToasts() {
  for (const auto& [orientation, window] : debugToastWindows_) {
    UIView* host = toastHost(*window);
    if (host && !host->subviews().empty()) toast::hideToast(*host, host->subviews().front());
  }
}

void GeneratedDebugWindow::presentToastActivity() {
  setupDebugViewsIfNeeded();
  adjustVerticalPosition(std::string(toast::kPositionCenter), UIInterfaceOrientationPortrait);
  toast::makeToastActivity(*debugToastWindows_.at(UIInterfaceOrientationPortrait), toast::kPositionCenter);
}

void GeneratedDebugWindow::dismissToastActivity() {
  const auto portrait = debugToastWindows_.find(UIInterfaceOrientationPortrait);
  if (portrait != debugToastWindows_.end()) toast::hideToastActivity(*portrait->second);
}

std::vector<Toast> GeneratedDebugWindow::toasts() const {
  std::vector<Toast> shown;
  for (const int orientation : kToastWindowOrientations) {
    const auto window = debugToastWindows_.find(orientation);
    const UIView* host = window != debugToastWindows_.end() ? toastHost(*window->second) : nullptr;
    if (!host) continue;
    for (const auto& view : host->subviews()) {
      const auto* toast = dynamic_cast<const toast::ToastView*>(view.get());
      if (!toast || !toast->label()) continue;
      const Value* position = toast->userInfo().find("position");
      shown.push_back(Toast{toast->label()->text(), toast->duration(),
                            position && position->asString() ? *position->asString() : std::string(), orientation});
    }
  }
  return shown;
}

bool GeneratedDebugWindow::toastActivity() const {
  const auto portrait = debugToastWindows_.find(UIInterfaceOrientationPortrait);
  return portrait != debugToastWindows_.end() && toast::hasToastActivity(*portrait->second);
}

}  // namespace znt::debugwindow
