#include "screen_input.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "znt/uikit/screen_snapshot.h"
#include "znt/uikit/ui_gesture_recognizer.h"
#include "znt/uikit/ui_window.h"

namespace znt::springboard {

namespace {

bool holdsWebView(const UIView& view, std::int64_t id) {
  if (view.identifier() == kWebViewIdentifier && view.tag() == id) return true;
  for (const auto& sub : view.subviews()) {
    if (holdsWebView(*sub, id)) return true;
  }
  return false;
}

std::string number(double value) {
  std::string text = std::to_string(value);
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

bool typeIntoAlert(const std::string& text, std::string* error) {
  const auto alert = UIApplication::visibleAlert();
  if (!alert) {
    *error = "no alert is on screen";
    return false;
  }
  if (alert->textFields().empty()) {
    *error = "the alert \"" + alert->title() + "\" has no text field";
    return false;
  }
  alert->textFields().front()->text = text;
  return true;
}

bool dragWebView(std::int64_t id, CGPoint from, CGPoint to, int steps, CGRect* frame, std::string* error) {
  std::shared_ptr<UIWindow> window;
  const auto windows = UIApplication::windows();
  for (auto it = windows.rbegin(); it != windows.rend() && !window; ++it) {
    if (holdsWebView(**it, id)) window = *it;
  }
  const std::string name = "web view " + std::to_string(id);
  if (!window) {
    *error = "no " + name + " is on screen";
    return false;
  }
  if (window->isHidden() || window->_ignoresHitTest() || !window->isUserInteractionEnabled()) {
    *error = name + " takes no touches";
    return false;
  }
  const CGRect start = window->frame();
  if (from.x < 0 || from.y < 0 || from.x >= start.size.width || from.y >= start.size.height) {
    *error = "the point (" + number(from.x) + ", " + number(from.y) + ") is outside the window of " + name + " (" +
             number(start.size.width) + " x " + number(start.size.height) + ")";
    return false;
  }
  std::shared_ptr<UIGestureRecognizer> pan;
  for (const auto& recognizer : window->gestureRecognizers()) {
    if (dynamic_cast<UIPanGestureRecognizer*>(recognizer.get()) && recognizer->isEnabled()) pan = recognizer;
  }
  if (!pan) {
    *error = name + " cannot be dragged (its drag gesture is off)";
    return false;
  }
  // Where the finger is on the screen: fixed when it lands.
  auto onScreen = [&](double fraction) {
    return CGPoint{start.origin.x + from.x + (to.x - from.x) * fraction,
                   start.origin.y + from.y + (to.y - from.y) * fraction};
  };
  steps = std::max(steps, 1);
  pan->play(UIGestureRecognizerState::Began, onScreen(0));
  for (int step = 1; step < steps; ++step) {
    pan->play(UIGestureRecognizerState::Changed, onScreen(static_cast<double>(step) / steps));
  }
  pan->play(UIGestureRecognizerState::Ended, onScreen(1));
  *frame = window->frame();
  return true;
}

}  // namespace znt::springboard
