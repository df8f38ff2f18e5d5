#include "znt/uikit/ui_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "znt/uikit/ui_gesture_recognizer.h"
#include "znt/uikit/ui_window.h"

namespace znt {

namespace {

int component(double value) {
  return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

const char* alignmentName(NSTextAlignment alignment) {
  switch (alignment) {
    case NSTextAlignment::Left: return "left";
    case NSTextAlignment::Center: return "center";
    case NSTextAlignment::Right: return "right";
  }
  return "left";
}

const char* lineBreakName(NSLineBreakMode mode) {
  switch (mode) {
    case NSLineBreakMode::ByWordWrapping: return "word";
    case NSLineBreakMode::ByTruncatingHead: return "head";
    case NSLineBreakMode::ByTruncatingTail: return "tail";
    case NSLineBreakMode::ByTruncatingMiddle: return "middle";
  }
  return "tail";
}

}  // namespace

UIColor UIColor::fromHSB(double hue, double saturation, double brightness, double alpha) {
  const double h = std::fmod(std::max(hue, 0.0), 1.0) * 6;
  const int sector = static_cast<int>(h);
  const double f = h - sector;
  const double v = brightness, p = v * (1 - saturation), q = v * (1 - saturation * f),
               t = v * (1 - saturation * (1 - f));
  switch (sector) {
    case 0: return {v, t, p, alpha};
    case 1: return {q, v, p, alpha};
    case 2: return {p, v, t, alpha};
    case 3: return {p, q, v, alpha};
    case 4: return {t, p, v, alpha};
    default: return {v, p, q, alpha};
  }
}

std::string UIColor::hexText() const {
  char text[10];
  std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", component(red), component(green), component(blue),
                component(alpha));
  return text;
}

double UIFont::lineHeight() const { return std::ceil(pointSize * 1.2); }

NSAttributedString NSAttributedString::plain(std::string text, UIColor color, UIFont font) {
  NSAttributedString out;
  out.text = std::move(text);
  if (!out.text.empty()) out.runs.push_back(Run{0, out.text.size(), color, std::nullopt, font, UnderlineStyle::None});
  return out;
}

// ---- constraints

std::shared_ptr<NSLayoutConstraint> NSLayoutConstraint::make(UIView& first, Attribute attribute, UIView& second,
                                                             double constant) {
  return std::shared_ptr<NSLayoutConstraint>(new NSLayoutConstraint(first, attribute, second, constant));
}

void NSLayoutConstraint::setConstant(double constant) {
  constant_ = constant;
  if (active_) apply();
}

void NSLayoutConstraint::setActive(bool active) {
  if (active == active_ || !first_) return;
  active_ = active;
  // The first view holds its active constraints; the second only knows them,
  // to lay them out again when its frame changes.
  auto& own = first_->constraints_;
  if (active) {
    own.push_back(shared_from_this());
    if (second_) second_->dependents_.push_back(this);
    apply();
    return;
  }
  if (second_) {
    auto& dependents = second_->dependents_;
    dependents.erase(std::remove(dependents.begin(), dependents.end(), this), dependents.end());
  }
  const auto keep = shared_from_this();  // the erase below may drop the last reference
  own.erase(std::remove(own.begin(), own.end(), keep), own.end());
}

void NSLayoutConstraint::apply() const {
  if (!active_ || !first_ || !second_) return;
  CGRect frame = first_->frame();
  const bool superview = second_ == first_->superview();
  const CGRect reference = superview ? second_->bounds() : second_->frame();
  switch (attribute_) {
    case Attribute::Top:
      frame.origin.y = reference.origin.y + constant_;
      break;
    case Attribute::Leading: {
      const double right = frame.origin.x + frame.size.width;
      frame.origin.x = reference.origin.x + constant_;
      // With a trailing edge pinned too, the right edge stays where it is.
      const bool trailing = std::any_of(first_->constraints_.begin(), first_->constraints_.end(), [](const auto& c) {
        return c->isActive() && c->attribute() == Attribute::Trailing;
      });
      if (trailing) frame.size.width = std::max(0.0, right - frame.origin.x);
      break;
    }
    case Attribute::Trailing:
      frame.size.width = std::max(0.0, reference.origin.x + reference.size.width + constant_ - frame.origin.x);
      break;
  }
  first_->frame_ = frame;
  first_->layoutDependents();
}

// ---- views

runtime::Class& UIView::viewClass() {
  static runtime::Class& cls = runtime::registerClass("UIView");
  return cls;
}

UIView::UIView(runtime::Class& cls) : Instance(cls) {}

UIView::~UIView() {
  for (const auto& recognizer : recognizers_) recognizer->view_ = nullptr;
  for (auto* dependent : dependents_) dependent->second_ = nullptr;
  for (const auto& constraint : constraints_) {
    if (constraint->second_) {
      auto& list = constraint->second_->dependents_;
      list.erase(std::remove(list.begin(), list.end(), constraint.get()), list.end());
    }
    constraint->second_ = nullptr;
    constraint->first_ = nullptr;  // someone may still hold it: it stays, inert
    constraint->active_ = false;
  }
}

void UIView::setFrame(CGRect frame) {
  const CGSize old = frame_.size;
  frame_ = frame;
  noteAnimatedChange(false);
  for (const auto& constraint : constraints_) constraint->apply();
  layoutDependents();
  const double dw = frame.size.width - old.width, dh = frame.size.height - old.height;
  if (dw == 0 && dh == 0) return;
  for (const auto& sub : subviews_) {
    const unsigned mask = sub->autoresizingMask_;
    if (!(mask & (UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight))) continue;
    CGRect resized = sub->frame_;
    if (mask & UIViewAutoresizingFlexibleWidth) resized.size.width = std::max(0.0, resized.size.width + dw);
    if (mask & UIViewAutoresizingFlexibleHeight) resized.size.height = std::max(0.0, resized.size.height + dh);
    sub->setFrame(resized);
  }
}

// ---- animations

namespace {

std::vector<CATransaction::Settings>& transactions() {
  static std::vector<CATransaction::Settings> open;  // main thread only
  return open;
}

std::optional<UIViewAnimation>& openViewAnimation() {
  static std::optional<UIViewAnimation> open;  // main thread only
  return open;
}

}  // namespace

const char* timingFunctionName(CAMediaTimingFunction function) {
  switch (function) {
    case CAMediaTimingFunction::Linear: return "linear";
    case CAMediaTimingFunction::EaseIn: return "easeIn";
    case CAMediaTimingFunction::EaseOut: return "easeOut";
    case CAMediaTimingFunction::EaseInEaseOut: return "easeInEaseOut";
    case CAMediaTimingFunction::Default: return "default";
  }
  return "default";
}

void CATransaction::begin() { transactions().emplace_back(); }

void CATransaction::commit() {
  if (!transactions().empty()) transactions().pop_back();
}

void CATransaction::setAnimationDuration(double seconds) {
  if (!transactions().empty()) transactions().back().duration = seconds;
}

void CATransaction::setAnimationTimingFunction(CAMediaTimingFunction function) {
  if (!transactions().empty()) transactions().back().curve = function;
}

void CATransaction::setDisableActions(bool disable) {
  if (!transactions().empty()) transactions().back().disableActions = disable;
}

const CATransaction::Settings* CATransaction::current() {
  return transactions().empty() ? nullptr : &transactions().back();
}

void UIView::animateWithDuration(double duration, const std::function<void()>& changes) {
  const CATransaction::Settings* transaction = CATransaction::current();
  const auto outer = openViewAnimation();
  openViewAnimation() = UIViewAnimation{
      duration, transaction && transaction->curve ? *transaction->curve : CAMediaTimingFunction::EaseInEaseOut};
  changes();
  openViewAnimation() = outer;
}

void UIView::noteAnimatedChange(bool layerProperty) {
  if (const auto& open = openViewAnimation(); open && open->duration > 0) {
    animation_ = open;
    return;
  }
  const CATransaction::Settings* transaction = CATransaction::current();
  if (layerProperty && transaction && !transaction->disableActions && transaction->duration > 0) {
    animation_ = UIViewAnimation{transaction->duration, transaction->curve.value_or(CAMediaTimingFunction::Default)};
  }
}

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
  if (!recognizer) return;
  recognizer->view_ = this;
  recognizers_.push_back(recognizer);
}

void UIView::layoutDependents() {
  const auto dependents = dependents_;  // applying may not change the list, but be safe
  for (auto* constraint : dependents) constraint->apply();
}

CGPoint UIView::center() const {
  return {frame_.origin.x + frame_.size.width / 2, frame_.origin.y + frame_.size.height / 2};
}

void UIView::setCenter(CGPoint center) {
  setFrame(CGRect{{center.x - frame_.size.width / 2, center.y - frame_.size.height / 2}, frame_.size});
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
  if (!view || view.get() == this) return;
  auto keep = view;
  view->removeFromSuperview();
  view->superview_ = this;
  subviews_.push_back(std::move(keep));
}

void UIView::removeFromSuperview() {
  if (!superview_) return;
  auto& siblings = superview_->subviews_;
  UIView* parent = superview_;
  superview_ = nullptr;
  // Erasing may drop the last reference to this view: nothing after it.
  auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& v) { return v.get() == this; });
  if (it != siblings.end()) {
    auto last = std::move(*it);
    parent->subviews_.erase(it);
  }
}

UIWindow* UIView::window() {
  UIView* top = this;
  while (top->superview_) top = top->superview_;
  return dynamic_cast<UIWindow*>(top);
}

bool UIView::isVisibleOnScreen() const {
  for (const UIView* v = this; v; v = v->superview_) {
    if (v->hidden_ || v->alpha_ <= 0) return false;
    if (!v->superview_ && !dynamic_cast<const UIWindow*>(v)) return false;  // not in a window
  }
  return true;
}

CGRect UIView::frameOnScreen() const {
  CGRect frame = frame_;
  for (const UIView* v = superview_; v; v = v->superview_) {
    frame.origin.x += v->frame_.origin.x;
    frame.origin.y += v->frame_.origin.y;
  }
  return frame;
}

Dictionary UIView::snapshot() const {
  Array subviews;
  for (const auto& view : subviews_) subviews.emplace_back(view->snapshot());
  return Dictionary{
      {"class", objectClass().name()},
      {"identifier", identifier_},
      {"tag", tag_},
      {"frame", snapshotValue(frame_)},
      {"hidden", hidden_},
      {"alpha", alpha_},
      {"background", snapshotValue(backgroundColor_)},
      {"cornerRadius", cornerRadius_},
      {"borderWidth", borderWidth_},
      {"borderColor", borderColor_.hexText()},
      {"rotation", rotation_},
      {"animation", snapshotValue(animation_)},
      {"userInteractionEnabled", userInteraction_},
      {"subviews", std::move(subviews)},
  };
}

// ---- labels

runtime::Class& UILabel::labelClass() {
  static runtime::Class& cls = runtime::registerClass("UILabel", &UIView::viewClass());
  return cls;
}

void UILabel::setText(std::string text) { text_ = NSAttributedString::plain(std::move(text), textColor_, font_); }

void UILabel::setAttributedText(NSAttributedString text) { text_ = std::move(text); }

void UILabel::setTextColor(UIColor color) {
  textColor_ = color;
  for (auto& run : text_.runs) run.color = color;
}

void UILabel::setFont(UIFont font) {
  font_ = font;
  for (auto& run : text_.runs) run.font = font;
}

void UILabel::sizeToFit() {
  double lineHeight = font_.lineHeight();
  for (const auto& run : text_.runs) lineHeight = std::max(lineHeight, run.font.lineHeight());
  int lines = 1;
  if (lines_ != 1) {
    lines = 1 + static_cast<int>(std::count(text_.text.begin(), text_.text.end(), '\n'));
    if (lines_ > 1) lines = std::min(lines, lines_);
  }
  CGRect frame = this->frame();
  frame.size.height = lineHeight * lines;
  setFrame(frame);
}

Dictionary UILabel::snapshot() const {
  Dictionary out = UIView::snapshot();
  out.set("text", text_.text);
  out.set("runs", snapshotRuns(text_));
  out.set("textColor", textColor_.hexText());
  out.set("fontSize", font_.pointSize);
  out.set("bold", font_.bold);
  out.set("lines", lines_);
  out.set("alignment", alignmentName(alignment_));
  out.set("lineBreak", lineBreakName(lineBreak_));
  return out;
}

// ---- snapshot forms

Value snapshotValue(const std::optional<UIColor>& color) { return color ? Value(color->hexText()) : Value::null(); }

Value snapshotValue(CGRect rect) {
  return Array{rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

Value snapshotValue(CGPoint point) { return Array{point.x, point.y}; }

Value snapshotValue(const std::optional<UIViewAnimation>& animation) {
  if (!animation) return Value::null();
  return Dictionary{{"duration", animation->duration}, {"curve", timingFunctionName(animation->curve)}};
}

Array snapshotRuns(const NSAttributedString& text) {
  Array runs;
  for (const auto& run : text.runs) {
    runs.emplace_back(Dictionary{
        {"text", std::string(text.textOf(run))},
        {"color", run.color.hexText()},
        {"background", snapshotValue(run.background)},
        {"bold", run.font.bold},
        {"underline", static_cast<int>(run.underline)},
        {"size", run.font.pointSize},
    });
  }
  return runs;
}

}  // namespace znt
