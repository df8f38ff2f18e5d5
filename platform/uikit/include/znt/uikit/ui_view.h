// UIKit's object model: colours, views, labels with attributed text, and the
// layout constraints the overlay needs.
//
// The model is what the SpringBoard libraries draw into and what the screen
// snapshot (screen_snapshot.h) reads. Nothing is rendered: a view is its
// state. Every view is an object of the runtime (runtime.h), so views travel
// as values and their classes are found by name ("UIView", "UILabel"...).
//
// Main thread: as on the platform, the model is used on the main thread
// only (the main run loop's thread); work from other threads reaches it
// through DispatchQueue::main(). The model itself takes no locks.
//
// Views are made with UIView::make<T>(...) and held by shared pointers: a
// superview holds its subviews, a window holds its root view controller, and
// whoever made a window holds the window (the window list only watches).

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "znt/foundation/value.h"
#include "znt/runtime/runtime.h"
#include "znt/uikit/geometry.h"

namespace znt {

class UIWindow;

// A colour as red, green, blue and alpha, each 0 to 1.
struct UIColor {
  double red = 0, green = 0, blue = 0, alpha = 1;

  static UIColor clear() { return {0, 0, 0, 0}; }
  static UIColor white() { return {1, 1, 1, 1}; }
  static UIColor black() { return {0, 0, 0, 1}; }
  // The platform's colour from hue, saturation and brightness (0 to 1).
  static UIColor fromHSB(double hue, double saturation, double brightness, double alpha = 1);
  // A grey of the given white level.
  static UIColor fromWhite(double white, double alpha = 1) { return {white, white, white, alpha}; }

  // "#rrggbbaa", lower case, each component rounded to the nearest of 0..255.
  [[nodiscard]] std::string hexText() const;

  friend bool operator==(const UIColor&, const UIColor&) = default;
};

// A system font: size in points, and bold or regular weight.
struct UIFont {
  double pointSize = 17;
  bool bold = false;

  static UIFont systemFont(double size) { return {size, false}; }
  static UIFont boldSystemFont(double size) { return {size, true}; }
  // The height of one line of text in this font.
  [[nodiscard]] double lineHeight() const;

  friend bool operator==(const UIFont&, const UIFont&) = default;
};

enum class UnderlineStyle : int { None = 0, Single = 1, Double = 2 };

// Attributed text: the text and runs of attributes over it, one run per
// stretch of equal attributes, covering the text without gaps. Ranges count
// bytes of the UTF-8 text.
struct NSAttributedString {
  struct Run {
    std::size_t location = 0;
    std::size_t length = 0;
    UIColor color = UIColor::black();
    std::optional<UIColor> background;
    UIFont font;
    UnderlineStyle underline = UnderlineStyle::None;
    friend bool operator==(const Run&, const Run&) = default;
  };

  std::string text;
  std::vector<Run> runs;

  // The whole text with one set of attributes.
  static NSAttributedString plain(std::string text, UIColor color, UIFont font);
  // The text of one run.
  [[nodiscard]] std::string_view textOf(const Run& run) const {
    return std::string_view(text).substr(run.location, run.length);
  }
};

enum class NSTextAlignment { Left, Center, Right };
enum class NSLineBreakMode { ByWordWrapping, ByTruncatingHead, ByTruncatingTail, ByTruncatingMiddle };

class UIView;
class UIGestureRecognizer;

// Animations. Nothing is drawn between two states of the model, so an
// animation is its record: the animated properties (frame, centre, alpha,
// corner radius, rotation) take their new values at once, and each view they
// belong to notes how long the change was meant to take and its timing curve
// (`animation()`, the snapshot's "animation").
//
//   UIView::animateWithDuration(d, changes)   view changes, over d seconds;
//                                             the curve is the open
//                                             transaction's, if it set one
//   CATransaction::begin() ... commit()       layer changes (corner radius,
//                                             rotation) made inside, with
//                                             actions enabled and a duration
//                                             above 0, take its duration and
//                                             curve
enum class CAMediaTimingFunction { Default, Linear, EaseIn, EaseOut, EaseInEaseOut };
[[nodiscard]] const char* timingFunctionName(CAMediaTimingFunction function);  // "default", "linear", "easeIn"...

struct UIViewAnimation {
  double duration = 0;
  CAMediaTimingFunction curve = CAMediaTimingFunction::Default;
  friend bool operator==(const UIViewAnimation&, const UIViewAnimation&) = default;
};

class CATransaction {
 public:
  static void begin();
  static void commit();
  static void setAnimationDuration(double seconds);
  static void setAnimationTimingFunction(CAMediaTimingFunction function);
  static void setDisableActions(bool disable);
  // The innermost open transaction's settings, when one is open.
  struct Settings {
    double duration = 0.25;
    std::optional<CAMediaTimingFunction> curve;
    bool disableActions = false;
  };
  [[nodiscard]] static const Settings* current();
};

// Autoresizing: how a view follows its superview's size.
enum : unsigned {
  UIViewAutoresizingNone = 0,
  UIViewAutoresizingFlexibleWidth = 1u << 1,
  UIViewAutoresizingFlexibleHeight = 1u << 4,
};

// A layout constraint, as far as edges pinned to another view's edges go:
// first.attribute = second.attribute + constant. Active constraints apply at
// once and whenever their constant or the second view's frame changes.
class NSLayoutConstraint : public std::enable_shared_from_this<NSLayoutConstraint> {
 public:
  enum class Attribute { Leading, Trailing, Top };

  static std::shared_ptr<NSLayoutConstraint> make(UIView& first, Attribute attribute, UIView& second,
                                                  double constant = 0);

  [[nodiscard]] double constant() const { return constant_; }
  void setConstant(double constant);
  [[nodiscard]] bool isActive() const { return active_; }
  void setActive(bool active);
  [[nodiscard]] Attribute attribute() const { return attribute_; }

  // Moves the first view's edge to where the constraint says.
  void apply() const;

 private:
  NSLayoutConstraint(UIView& first, Attribute attribute, UIView& second, double constant)
      : first_(&first), second_(&second), attribute_(attribute), constant_(constant) {}

  friend class UIView;
  UIView* first_;   // holds the constraint while it is active
  UIView* second_;  // null once that view is gone
  Attribute attribute_;
  double constant_;
  bool active_ = false;
};

class UIView : public runtime::Instance, public std::enable_shared_from_this<UIView> {
 public:
  // Makes a view of a C++ model class: UIView::make<UILabel>(), or with the
  // runtime class of a subclass made elsewhere.
  template <typename T = UIView, typename... Args>
  static std::shared_ptr<T> make(Args&&... args) {
    auto view = std::make_shared<T>(std::forward<Args>(args)...);
    static_cast<UIView*>(view.get())->didMake();
    return view;
  }

  // The runtime class "UIView" (registered on first use).
  static runtime::Class& viewClass();
  explicit UIView(runtime::Class& cls = viewClass());
  ~UIView() override;

  [[nodiscard]] CGRect frame() const { return frame_; }
  virtual void setFrame(CGRect frame);
  // The frame's centre, in the superview's coordinates.
  [[nodiscard]] CGPoint center() const;
  void setCenter(CGPoint center);
  [[nodiscard]] CGRect bounds() const { return CGRect{{0, 0}, frame_.size}; }

  [[nodiscard]] bool isHidden() const { return hidden_; }
  virtual void setHidden(bool hidden) { hidden_ = hidden; }
  [[nodiscard]] double alpha() const { return alpha_; }
  void setAlpha(double alpha) {
    alpha_ = alpha;
    noteAnimatedChange(false);
  }
  [[nodiscard]] const std::optional<UIColor>& backgroundColor() const { return backgroundColor_; }
  // No colour: the view is transparent.
  void setBackgroundColor(std::optional<UIColor> color) { backgroundColor_ = color; }
  [[nodiscard]] double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius) {
    cornerRadius_ = radius;
    noteAnimatedChange(true);
  }
  // The layer's border: its width in points (0: none) and colour.
  [[nodiscard]] double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double width) { borderWidth_ = width; }
  [[nodiscard]] UIColor borderColor() const { return borderColor_; }
  void setBorderColor(UIColor color) { borderColor_ = color; }
  // Rotation about the centre, in radians (the view's transform).
  [[nodiscard]] double rotation() const { return rotation_; }
  void setRotation(double radians) {
    rotation_ = radians;
    noteAnimatedChange(true);
  }
  // The last animation that changed the view, if any.
  [[nodiscard]] const std::optional<UIViewAnimation>& animation() const { return animation_; }
  // Runs changes as one view animation of that duration (see the top).
  static void animateWithDuration(double duration, const std::function<void()>& changes);
  // How the view follows its superview's size (UIViewAutoresizing... flags).
  [[nodiscard]] unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  [[nodiscard]] bool isUserInteractionEnabled() const { return userInteraction_; }
  void setUserInteractionEnabled(bool enabled) { userInteraction_ = enabled; }
  [[nodiscard]] bool translatesAutoresizingMaskIntoConstraints() const { return autoresizingConstraints_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool on) { autoresizingConstraints_ = on; }

  // What the screen snapshot finds the view by (see screen_snapshot.h), and
  // a number and free attributes that go with it.
  [[nodiscard]] const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  [[nodiscard]] std::int64_t tag() const { return tag_; }
  void setTag(std::int64_t tag) { tag_ = tag; }
  [[nodiscard]] const Dictionary& userInfo() const { return userInfo_; }
  Dictionary& userInfo() { return userInfo_; }

  // The view tree.
  void addSubview(const std::shared_ptr<UIView>& view);
  void removeFromSuperview();
  [[nodiscard]] const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
  [[nodiscard]] UIView* superview() const { return superview_; }
  // The window at the top of the tree, or null.
  [[nodiscard]] UIWindow* window();
  // True when neither the view nor any view above it (its window included)
  // is hidden or fully transparent.
  [[nodiscard]] bool isVisibleOnScreen() const;
  // The frame in screen coordinates: the origins of the superviews and the
  // window added up (rotation is not applied).
  [[nodiscard]] CGRect frameOnScreen() const;

  // Gesture recognisers attached to the view (it holds them).
  void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
  [[nodiscard]] const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const {
    return recognizers_;
  }

  // Constraints whose first view is this one; activating adds, deactivating
  // removes.
  [[nodiscard]] const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints() const { return constraints_; }

  // Fits the frame's size to the content (labels: their text).
  virtual void sizeToFit() {}

  // This view's part of the snapshot's window tree: class, identifier,
  // geometry, colours, subviews; subclasses add their own keys.
  [[nodiscard]] virtual Dictionary snapshot() const;

 protected:
  virtual void didMake() {}

 private:
  friend class NSLayoutConstraint;
  void layoutDependents();
  // Records the open view animation (or, for a layer property, the open
  // transaction's) on this view.
  void noteAnimatedChange(bool layerProperty);

  CGRect frame_;
  bool hidden_ = false;
  double alpha_ = 1;
  std::optional<UIColor> backgroundColor_;
  double cornerRadius_ = 0;
  double borderWidth_ = 0;
  UIColor borderColor_ = UIColor::black();
  double rotation_ = 0;
  std::optional<UIViewAnimation> animation_;
  unsigned autoresizingMask_ = UIViewAutoresizingNone;
  std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
  bool userInteraction_ = true;
  bool autoresizingConstraints_ = true;
  std::string identifier_;
  std::int64_t tag_ = 0;
  Dictionary userInfo_;
  std::vector<std::shared_ptr<UIView>> subviews_;
  UIView* superview_ = nullptr;
  std::vector<std::shared_ptr<NSLayoutConstraint>> constraints_;
  std::vector<NSLayoutConstraint*> dependents_;  // active constraints measured from this view
};

// A label: one line or many, aligned, truncated, of attributed text.
class UILabel : public UIView {
 public:
  static runtime::Class& labelClass();
  explicit UILabel(runtime::Class& cls = labelClass()) : UIView(cls) {}

  // The plain text (of the attributed text).
  [[nodiscard]] const std::string& text() const { return text_.text; }
  // Replaces the text; one run in the label's colour and font.
  void setText(std::string text);
  [[nodiscard]] const NSAttributedString& attributedText() const { return text_; }
  void setAttributedText(NSAttributedString text);

  [[nodiscard]] UIColor textColor() const { return textColor_; }
  void setTextColor(UIColor color);
  [[nodiscard]] UIFont font() const { return font_; }
  void setFont(UIFont font);
  [[nodiscard]] NSTextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(NSTextAlignment alignment) { alignment_ = alignment; }
  [[nodiscard]] NSLineBreakMode lineBreakMode() const { return lineBreak_; }
  void setLineBreakMode(NSLineBreakMode mode) { lineBreak_ = mode; }
  // 0 means as many as needed.
  [[nodiscard]] int numberOfLines() const { return lines_; }
  void setNumberOfLines(int lines) { lines_ = lines; }

  // The height of its lines (one line when the label is one line), the width
  // kept.
  void sizeToFit() override;
  [[nodiscard]] Dictionary snapshot() const override;

 private:
  NSAttributedString text_;
  UIColor textColor_ = UIColor::black();
  UIFont font_;
  NSTextAlignment alignment_ = NSTextAlignment::Left;
  NSLineBreakMode lineBreak_ = NSLineBreakMode::ByTruncatingTail;
  int lines_ = 1;
};

// The snapshot's forms of model values.
[[nodiscard]] Value snapshotValue(const std::optional<UIColor>& color);  // "#rrggbbaa" or null
[[nodiscard]] Value snapshotValue(CGRect rect);                          // [x, y, width, height]
[[nodiscard]] Value snapshotValue(CGPoint point);                        // [x, y]
[[nodiscard]] Value snapshotValue(const std::optional<UIViewAnimation>& animation);  // {"duration", "curve"} or null
// The runs of attributed text as the snapshot shows them.
[[nodiscard]] Array snapshotRuns(const NSAttributedString& text);

}  // namespace znt
