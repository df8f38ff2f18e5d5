#include "znt/uikit/screen_snapshot.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "znt/uikit/ui_gesture_recognizer.h"
#include "znt/uikit/ui_status_bar_server.h"
#include "znt/uikit/ui_window.h"

namespace znt {

namespace {

void visit(const UIView& view, const std::function<void(const UIView&)>& fn) {
  fn(view);
  for (const auto& sub : view.subviews()) visit(*sub, fn);
}

const UILabel* firstLabel(const UIView& view) {
  const UILabel* found = nullptr;
  visit(view, [&](const UIView& v) {
    if (!found) found = dynamic_cast<const UILabel*>(&v);
  });
  return found;
}

// The view's centre on the screen: carried up from the view's own
// coordinates through each view above it, turned about the centre of any
// view that is rotated (a toast in a landscape window).
CGPoint centerOnScreen(const UIView& view) {
  CGPoint point{view.bounds().size.width / 2, view.bounds().size.height / 2};
  for (const UIView* v = &view; v; v = v->superview()) {
    const CGRect frame = v->frame();
    if (v->rotation() == 0) {
      point = {point.x + frame.origin.x, point.y + frame.origin.y};
      continue;
    }
    // Quarter turns come out exact rather than a rounding error off.
    const double cos = std::round(std::cos(v->rotation()) * 1e12) / 1e12;
    const double sin = std::round(std::sin(v->rotation()) * 1e12) / 1e12;
    const double dx = point.x - frame.size.width / 2, dy = point.y - frame.size.height / 2;
    point = {frame.origin.x + frame.size.width / 2 + dx * cos - dy * sin,
             frame.origin.y + frame.size.height / 2 + dx * sin + dy * cos};
  }
  return point;
}

Value userInfoValue(const UIView& view, const char* key) {
  const Value* value = view.userInfo().find(key);
  return value ? *value : Value::null();
}

const UIWindow* windowOf(const UIView& view) {
  const UIView* top = &view;
  while (top->superview()) top = top->superview();
  return dynamic_cast<const UIWindow*>(top);
}

Value barSnapshot(const UILabel* bar) {
  if (!bar) return Dictionary{{"visible", false}, {"text", ""}, {"background", Value::null()}, {"runs", Array{}}};
  return Dictionary{
      {"visible", bar->isVisibleOnScreen()},
      {"text", bar->text()},
      {"background", snapshotValue(bar->backgroundColor())},
      {"runs", snapshotRuns(bar->attributedText())},
  };
}

const char* styleName(UIAlertAction::Style style) {
  switch (style) {
    case UIAlertAction::Style::Cancel: return "cancel";
    case UIAlertAction::Style::Destructive: return "destructive";
    case UIAlertAction::Style::Default: return "default";
  }
  return "default";
}

Value alertSnapshot() {
  const auto alert = UIApplication::visibleAlert();
  if (!alert) return Value::null();
  Array buttons;
  for (const auto& action : alert->actions()) {
    buttons.emplace_back(Dictionary{{"title", action->title()}, {"style", styleName(action->style())}});
  }
  Array fields;
  for (const auto& field : alert->textFields()) {
    fields.emplace_back(Dictionary{{"text", field->text}, {"placeholder", field->placeholder}});
  }
  return Dictionary{{"title", alert->title()},
                    {"message", alert->message()},
                    {"buttons", std::move(buttons)},
                    {"textFields", std::move(fields)}};
}

// A web view as the snapshot lists it: the page's own keys ("html",
// "baseURL", "opaque", from the web view's snapshot) beside its window's.
Value webViewSnapshot(const UIView& view, const UIWindow* host) {
  const Dictionary own = view.snapshot();
  Dictionary out{
      {"id", view.tag()},
      {"visible", view.isVisibleOnScreen()},
      {"frame", snapshotValue(view.frameOnScreen())},
      {"level", host ? host->windowLevel() : 0.0},
      {"alpha", host ? host->alpha() : view.alpha()},
      {"viewAlpha", view.alpha()},
      {"cornerRadius", host ? host->cornerRadius() : 0.0},
      {"rotation", host ? host->rotation() : 0.0},
      {"takesTouches", host ? !host->_ignoresHitTest() && host->isUserInteractionEnabled() : false},
  };
  bool draggable = false;
  if (host) {
    for (const auto& recognizer : host->gestureRecognizers()) draggable = draggable || recognizer->isEnabled();
  }
  out.set("draggable", draggable);
  for (const char* key : {"html", "baseURL", "opaque"}) {
    if (const Value* value = own.find(Value(key))) out.set(key, *value);
  }
  const UIView* animated = host && host->animation() ? static_cast<const UIView*>(host) : &view;
  out.set("animation", snapshotValue(animated->animation()));
  return out;
}

}  // namespace

Value screenSnapshot(bool idleSleepAllowed) {
  const UILabel* bar = nullptr;
  std::vector<std::pair<std::int64_t, Value>> touches;
  Array toasts, webViews, windows;
  bool activity = false;

  for (const auto& window : UIApplication::windows()) {
    windows.emplace_back(window->snapshot());
    visit(*window, [&](const UIView& view) {
      const std::string& id = view.identifier();
      if (id.empty()) return;
      if (id == kLoggingBarIdentifier) {
        if (!bar) bar = dynamic_cast<const UILabel*>(&view);
      } else if (id == kTouchIndicatorIdentifier) {
        touches.emplace_back(view.tag(), Dictionary{{"index", view.tag()},
                                                    {"visible", view.isVisibleOnScreen()},
                                                    {"center", snapshotValue(centerOnScreen(view))},
                                                    {"color", snapshotValue(view.backgroundColor())}});
      } else if (id == kToastIdentifier) {
        if (!view.isVisibleOnScreen()) return;
        const UILabel* label = firstLabel(view);
        const Value* position = view.userInfo().find("position");
        toasts.emplace_back(Dictionary{
            {"orientation", window->interfaceOrientation()},
            {"text", label ? label->text() : std::string()},
            {"position", position && position->asString() ? *position->asString() : std::string()},
            {"center", snapshotValue(centerOnScreen(view))},
            {"size", Array{view.frame().size.width, view.frame().size.height}},
            {"duration", userInfoValue(view, "duration")},
            {"phase", userInfoValue(view, "phase")},
        });
      } else if (id == kActivityIndicatorIdentifier) {
        activity = activity || view.isVisibleOnScreen();
      } else if (id == kWebViewIdentifier) {
        webViews.emplace_back(webViewSnapshot(view, windowOf(view)));
      }
    });
  }
  std::stable_sort(touches.begin(), touches.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Array touchList;
  for (auto& [index, touch] : touches) touchList.push_back(std::move(touch));
  Array overrides;
  for (int value : UIStatusBarServer::styleOverrides()) overrides.emplace_back(value);

  return Dictionary{
      {"bar", barSnapshot(bar)},
      {"touches", std::move(touchList)},
      {"statusBar", Dictionary{{"overrides", std::move(overrides)}}},
      {"toasts", std::move(toasts)},
      {"activity", activity},
      {"alert", alertSnapshot()},
      {"webViews", std::move(webViews)},
      {"idleSleepAllowed", idleSleepAllowed},
      {"windows", std::move(windows)},
  };
}

}  // namespace znt
