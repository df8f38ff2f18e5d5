#include "znt/uikit/ui_gesture_recognizer.h"

namespace znt {

runtime::Class& UIGestureRecognizer::recognizerClass() {
  static runtime::Class& cls = runtime::registerClass("UIGestureRecognizer");
  return cls;
}

runtime::Class& UIPanGestureRecognizer::panClass() {
  static runtime::Class& cls =
      runtime::registerClass("UIPanGestureRecognizer", &UIGestureRecognizer::recognizerClass());
  return cls;
}

UIGestureRecognizer::UIGestureRecognizer(runtime::Class& cls, Value target, std::string action)
    : Instance(cls), target_(std::move(target)), action_(std::move(action)) {}

CGPoint UIGestureRecognizer::locationInView(const UIView* view) const {
  if (!view) return location_;
  const CGRect frame = view->frameOnScreen();
  return {location_.x - frame.origin.x, location_.y - frame.origin.y};
}

bool UIGestureRecognizer::play(UIGestureRecognizerState state, CGPoint locationOnScreen) {
  if (!enabled_) return false;
  state_ = state;
  location_ = locationOnScreen;
  std::string error;
  (void)runtime::sendMessage(target_, action_, {value()}, &error);
  return true;
}

}  // namespace znt
