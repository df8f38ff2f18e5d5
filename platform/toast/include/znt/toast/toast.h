// Toasts: short messages over a view that fade in, stay a while and fade
// out by themselves, and a spinning activity indicator.
//
// The overlay's toast facility, drawn into the UIKit model. It is kept
// apart from the model because it is not UIKit: on a device it is a
// published package that the overlay bundles; the model only has to hold
// the views it makes.
//
//   ToastManager::shared()      the shared style, the default duration and
//                               tap-to-dismiss, for every toast of the process
//   makeToast(view, ...)        shows a toast in a view, at once: there is no
//                               queue, a new toast lies over older ones
//   hideToast(view, toast)      fades one toast of the view out
//   makeToastActivity / hideToastActivity
//                               the view's one activity indicator
//   toastSize / toastCenter     the layout of a toast (pure functions)
//
// A toast lives in three phases, each ended by a timer on the main run loop:
// fading in (the style's fade duration), shown (its own duration), fading
// out (the fade duration again); when the fade-out ends it leaves its view.
// Nothing is rendered, so a fading toast keeps alpha 1 in the model and
// tells its phase instead (ToastView::phase, and userInfo "phase" for the
// screen snapshot). The activity indicator fades in and out the same way.
//
// Toast views carry the snapshot identifier kToastIdentifier and userInfo
// "position" (the text they were asked for), "duration" and "phase"; the
// indicator carries kActivityIndicatorIdentifier (znt/uikit/screen_snapshot.h).
//
// Main thread only, as the UIKit model.

#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "znt/foundation/device_profile.h"
#include "znt/foundation/run_loop.h"
#include "znt/uikit/ui_view.h"

namespace znt::toast {

// The position texts. Compared without regard to letter case; any other
// text (or none) means the bottom.
inline constexpr char kPositionTop[] = "ZNTEToastPositionTop";
inline constexpr char kPositionCenter[] = "ZNTEToastPositionCenter";
inline constexpr char kPositionBottom[] = "ZNTEToastPositionBottom";

enum class Position { Top, Center, Bottom };

// The place a position text names: case-insensitive, bottom for any other text.
[[nodiscard]] Position positionFromText(std::string_view text);

struct ToastStyle {
  UIColor backgroundColor{0, 0, 0, 0.6};
  UIColor messageColor = UIColor::white();
  UIFont messageFont = UIFont::systemFont(14);
  NSTextAlignment messageAlignment = NSTextAlignment::Left;
  int messageNumberOfLines = 0;  // any number
  // The largest toast, as fractions of its view's width and height.
  double maxWidthPercentage = 0.8;
  double maxHeightPercentage = 0.8;
  // Between the toast's edge and its text.
  double horizontalPadding = 10;
  double verticalPadding = 10;
  double cornerRadius = 10;
  bool displayShadow = false;
  // Between a top or bottom toast and its view's edge (beyond the padding).
  double verticalMargin = 16;
  CGSize activitySize{80, 80};
  double fadeDuration = 0.2;  // seconds, in and out alike
};

class ToastManager {
 public:
  [[nodiscard]] static ToastManager& shared();

  // The style that every toast takes when it is made.
  ToastStyle style;
  // Seconds a toast stays between its fades when its caller names none.
  double defaultDuration = 2.0;
  // A tap on a toast fades it out (ToastView::tap).
  bool tapToDismissEnabled = true;
};

enum class Phase { FadingIn, Shown, FadingOut };

// A toast or an activity indicator: a rounded box in the style's background,
// a label in it for a toast. It owns the timer of its current phase, so a
// view that goes away takes its timers with it.
class ToastView : public UIView {
 public:
  static runtime::Class& toastViewClass();
  ToastView() : UIView(toastViewClass()) {}

  // A toast of message in the style, sized for a host view of hostSize; it
  // stays duration seconds once presented.
  [[nodiscard]] static std::shared_ptr<ToastView> makeToast(std::string message, double duration, CGSize hostSize,
                                                            const ToastStyle& style);
  // An activity indicator in the style; it stays until it fades out.
  [[nodiscard]] static std::shared_ptr<ToastView> makeActivity(const ToastStyle& style);

  // Starts the fade-in (the view is in its host by then); the shown phase
  // and, for a toast, the fade-out follow by themselves.
  void present();
  // Starts the fade-out now, unless it has begun; the view leaves its host
  // when it ends.
  void fadeOut();
  // A tap from the user: fades the toast out when tap-to-dismiss is on.
  void tap();

  [[nodiscard]] Phase phase() const { return phase_; }
  // Seconds between the fades; 0 for an activity indicator.
  [[nodiscard]] double duration() const { return duration_; }
  [[nodiscard]] bool isActivity() const { return activity_; }
  // The message label; null for an activity indicator.
  [[nodiscard]] const std::shared_ptr<UILabel>& label() const { return label_; }

 private:
  void setPhase(Phase phase);
  // Runs then on the main run loop after seconds, while this view lives.
  void after(double seconds, void (ToastView::*then)());
  void endFadeIn();
  void endFadeOut();

  Phase phase_ = Phase::FadingIn;
  double duration_ = 0;
  double fadeDuration_ = 0;
  bool activity_ = false;
  std::shared_ptr<UILabel> label_;
  std::unique_ptr<Timer> timer_;
};

// Shows message in view for duration seconds at a position, over any toast
// already there, and returns the toast.
std::shared_ptr<ToastView> makeToast(UIView& view, std::string message, double duration, std::string_view position);
// Fades out a toast that view holds (a toast already fading out, or any
// other view, is left as it is).
void hideToast(UIView& view, const std::shared_ptr<UIView>& toast);

// Shows the view's activity indicator at a position; while it has one (not
// yet fading out), nothing happens.
void makeToastActivity(UIView& view, std::string_view position);
// Fades the view's activity indicator out, if it has one.
void hideToastActivity(UIView& view);
// True while the view has an activity indicator that is not fading out.
[[nodiscard]] bool hasToastActivity(const UIView& view);

// The size of a toast of message in a view of viewSize: its text wrapped to
// the largest toast less the padding, in lines of the message font, plus the
// padding on each side. Text is measured with fixed advances: half the font
// size for a narrow character, the whole size for a wide one (East Asian).
[[nodiscard]] CGSize toastSize(std::string_view message, CGSize viewSize, const ToastStyle& style);
// The centre of a toast of toastSize in a view of viewSize whose top
// safe-area inset is topInset: x = W/2; y = h/2 + top inset + vertical
// padding + vertical margin at the top, H/2 at the centre, H - h/2 - vertical
// padding - vertical margin at the bottom.
[[nodiscard]] CGPoint toastCenter(CGSize toastSize, CGSize viewSize, double topInset, Position position,
                                  const ToastStyle& style);
// The safe-area insets of a view: those of its window's interface
// orientation in the device profile (none outside a window).
[[nodiscard]] EdgeInsets safeAreaInsets(UIView& view);

}  // namespace znt::toast
