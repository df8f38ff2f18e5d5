// Gesture recognisers of the UIKit model: a pan recogniser that a simulated
// finger plays (began, changed..., ended), calling its target's action
// through the runtime with the recogniser as the argument, as UIKit does.
//
// The finger's location is kept in screen points; locationInView() gives it
// in a view's coordinates as the view is now placed, so a view that moves
// with the finger sees the finger where it grabbed it. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "znt/uikit/ui_view.h"

namespace znt {

enum class UIGestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };

class UIGestureRecognizer : public runtime::Instance, public std::enable_shared_from_this<UIGestureRecognizer> {
 public:
  static runtime::Class& recognizerClass();
  // The action is a selector of the target, called with the recogniser.
  UIGestureRecognizer(runtime::Class& cls, Value target, std::string action);

  [[nodiscard]] bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  [[nodiscard]] UIGestureRecognizerState state() const { return state_; }
  // The view it is attached to, or null.
  [[nodiscard]] UIView* view() const { return view_; }

  // Where the finger is, in the view's coordinates (its frame on the screen
  // as it is now).
  [[nodiscard]] CGPoint locationInView(const UIView* view) const;

  // A simulated finger: takes the state and the location (screen points)
  // and, when enabled, sends the action to the target. False when disabled
  // (nothing is sent).
  bool play(UIGestureRecognizerState state, CGPoint locationOnScreen);

  [[nodiscard]] Value value() const { return Value(std::shared_ptr<const Object>(shared_from_this())); }

 private:
  friend class UIView;
  Value target_;
  std::string action_;
  bool enabled_ = true;
  UIGestureRecognizerState state_ = UIGestureRecognizerState::Possible;
  CGPoint location_;
  UIView* view_ = nullptr;
};

class UIPanGestureRecognizer : public UIGestureRecognizer {
 public:
  static runtime::Class& panClass();
  UIPanGestureRecognizer(Value target, std::string action)
      : UIGestureRecognizer(panClass(), std::move(target), std::move(action)) {}
};

}  // namespace znt
