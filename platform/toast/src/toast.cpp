// Showing, timing and hiding toasts and the activity indicator.
#include <chrono>

#include "znt/toast/toast.h"
#include "znt/uikit/screen_snapshot.h"

namespace znt::toast {

namespace {

const char* phaseName(Phase phase) {
  switch (phase) {
    case Phase::FadingIn: return "in";
    case Phase::Shown: return "shown";
    case Phase::FadingOut: return "out";
  }
  return "shown";
}

const char* positionName(Position position) {
  switch (position) {
    case Position::Top: return "top";
    case Position::Center: return "center";
    case Position::Bottom: return "bottom";
  }
  return "bottom";
}

void applyBoxStyle(ToastView& view, const ToastStyle& style) {
  view.setBackgroundColor(style.backgroundColor);
  view.setCornerRadius(style.cornerRadius);
  view.userInfo().set("shadow", style.displayShadow);
}

// The host's activity indicator that has not begun to fade out, or null.
std::shared_ptr<ToastView> liveActivity(const UIView& view) {
  for (const auto& sub : view.subviews()) {
    auto candidate = std::dynamic_pointer_cast<ToastView>(sub);
    if (candidate && candidate->isActivity() && candidate->phase() != Phase::FadingOut) return candidate;
  }
  return nullptr;
}

}  // namespace

ToastManager& ToastManager::shared() {
  static ToastManager manager;
  return manager;
}

// ---- the toast view

runtime::Class& ToastView::toastViewClass() {
  static runtime::Class& cls = runtime::registerClass("ZNTEToastView", &UIView::viewClass());
  return cls;
}

std::shared_ptr<ToastView> ToastView::makeToast(std::string message, double duration, CGSize hostSize,
                                                const ToastStyle& style) {
  auto toast = UIView::make<ToastView>();
  toast->setIdentifier(kToastIdentifier);
  toast->duration_ = duration;
  toast->fadeDuration_ = style.fadeDuration;
  toast->userInfo().set("duration", duration);
  applyBoxStyle(*toast, style);

  const CGSize size = toastSize(message, hostSize, style);
  toast->setFrame(CGRect{{0, 0}, size});
  auto label = UIView::make<UILabel>();
  label->setTextColor(style.messageColor);
  label->setFont(style.messageFont);
  label->setTextAlignment(style.messageAlignment);
  label->setNumberOfLines(style.messageNumberOfLines);
  label->setLineBreakMode(NSLineBreakMode::ByTruncatingTail);
  label->setText(std::move(message));
  label->setFrame(CGRect{{style.horizontalPadding, style.verticalPadding},
                         {size.width - 2 * style.horizontalPadding, size.height - 2 * style.verticalPadding}});
  toast->addSubview(label);
  toast->label_ = std::move(label);
  toast->setPhase(Phase::FadingIn);
  return toast;
}

std::shared_ptr<ToastView> ToastView::makeActivity(const ToastStyle& style) {
  auto activity = UIView::make<ToastView>();
  activity->setIdentifier(kActivityIndicatorIdentifier);
  activity->activity_ = true;
  activity->fadeDuration_ = style.fadeDuration;
  applyBoxStyle(*activity, style);
  activity->setFrame(CGRect{{0, 0}, style.activitySize});
  activity->setPhase(Phase::FadingIn);
  return activity;
}

void ToastView::setPhase(Phase phase) {
  phase_ = phase;
  userInfo().set("phase", phaseName(phase));
}

void ToastView::after(double seconds, void (ToastView::*then)()) {
  std::weak_ptr<UIView> self = shared_from_this();
  const auto delay = std::chrono::duration_cast<Timer::Duration>(std::chrono::duration<double>(std::max(0.0, seconds)));
  // Replacing the timer from inside its own callback is safe: the run loop
  // keeps the firing timer's state until the callback returns.
  timer_ = std::make_unique<Timer>(RunLoop::main(), delay, [self, then] {
    if (auto view = self.lock()) (static_cast<ToastView*>(view.get())->*then)();
  });
}

void ToastView::present() {
  setAlpha(1);
  setPhase(Phase::FadingIn);
  after(fadeDuration_, &ToastView::endFadeIn);
}

void ToastView::endFadeIn() {
  setPhase(Phase::Shown);
  if (activity_) {
    timer_.reset();  // shown until hidden
    return;
  }
  after(duration_, &ToastView::fadeOut);
}

void ToastView::fadeOut() {
  if (phase_ == Phase::FadingOut) return;
  setPhase(Phase::FadingOut);
  after(fadeDuration_, &ToastView::endFadeOut);
}

void ToastView::endFadeOut() {
  timer_.reset();
  setAlpha(0);
  removeFromSuperview();  // may drop the last reference to this view: nothing after it
}

void ToastView::tap() {
  if (!activity_ && ToastManager::shared().tapToDismissEnabled) fadeOut();
}

// ---- the operations on a host view

std::shared_ptr<ToastView> makeToast(UIView& view, std::string message, double duration, std::string_view position) {
  const ToastStyle& style = ToastManager::shared().style;
  const CGSize hostSize = view.bounds().size;
  auto toast = ToastView::makeToast(std::move(message), duration, hostSize, style);
  const Position place = positionFromText(position);
  toast->userInfo().set("position", positionName(place));
  toast->setCenter(toastCenter(toast->frame().size, hostSize, safeAreaInsets(view).top, place, style));
  view.addSubview(toast);
  toast->present();
  return toast;
}

void hideToast(UIView& view, const std::shared_ptr<UIView>& toast) {
  auto found = std::dynamic_pointer_cast<ToastView>(toast);
  if (!found || found->isActivity() || found->superview() != &view) return;
  found->fadeOut();
}

void makeToastActivity(UIView& view, std::string_view position) {
  if (liveActivity(view)) return;
  const ToastStyle& style = ToastManager::shared().style;
  auto activity = ToastView::makeActivity(style);
  activity->setCenter(toastCenter(activity->frame().size, view.bounds().size, safeAreaInsets(view).top,
                                  positionFromText(position), style));
  view.addSubview(activity);
  activity->present();
}

void hideToastActivity(UIView& view) {
  if (auto activity = liveActivity(view)) activity->fadeOut();
}

bool hasToastActivity(const UIView& view) { return liveActivity(view) != nullptr; }

}  // namespace znt::toast
