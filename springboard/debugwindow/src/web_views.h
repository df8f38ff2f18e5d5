// Web views of the overlay: small pages that scripts put on the screen above
// every app, each in a window of its own, known by a number the script
// chooses.
//
// The server keeps one record (WKPassWindowHostingProxy) per identifier in
// the registry: the PassWindow that holds the page, and weakly the web view
// and the drag gesture, which the window's view tree owns. The web engine is
// not linked: "WKWebView" and "WKWebViewConfiguration" are looked up through
// the runtime when a web view is made, and spoken to by selector (see
// znt/webkit/wk_web_view.h for what SpringBoard's WebKit offers). Without
// those classes a window is made all the same, empty, and every request
// still succeeds.
//
// The attribute dictionary of a show request (parseWebViewAttributes): "id"
// and every other key is optional; a value of the wrong type counts as
// absent. Number keys take any number, and a boolean as 1 or 0 (a boolean is
// a number on the platform); "html" and "animation_type" take text.
//
//   "id"                 identifier; without a finite number the request is ignored
//   "can_drag"           the drag gesture on or off (new: off)
//   "animation_duration" seconds; above 0, with one of the animated keys
//                        (opaque, alpha, corner_radius, rotate, x, y, width,
//                        height; "level" alone does not count), the request's
//                        changes are animated
//   "animation_type"     "linear", "ease_in", "ease_out", "ease_in_ease_out";
//                        any other text: the platform's default curve
//   "ignores_hit"        true: the window takes no touches (new: it takes them)
//   "x", "y", "width", "height"   the window's frame, each part on its own
//   "level"              the window level, absolute (new: UIWindowLevelStatusBar + id + 100)
//   "opaque", "alpha"    of the web view
//   "corner_radius"      of the window's layer
//   "rotate"             degrees, the window's layer turned about its centre
//   "html"               the page, with the base address http://127.0.0.1:46952/
//
// JavaScript (evalJavaScript): the evaluation runs in the page's engine and
// the server runs the main run loop, 0.01 s at a time, until it completes,
// so SpringBoard goes on serving messages, notifications, touches and the
// page's own panels meanwhile. Such re-entrant requests may change or
// destroy the web view being evaluated: the evaluation then ends with the
// web view's "invalidated" error. The reply is {"reply": true} with "result"
// (the value, in its property-list form: the messages are property lists,
// which hold no null, so a null result gives no "result" and nulls inside
// are left out) or "error" (the error record). A script that runs away is
// stopped by the web view's time limit (3 s of running) and reported as an
// error. A stop of the main run loop (SpringBoard ending) ends the wait with
// an error too.
//
// Panels (alert, confirm, prompt in the page) are the service object's as
// the web view's UI delegate: an alert presented by the root view controller
// of the web view's window, titled "Alert", "Confirm" or "Prompt". The page
// waits until a button is tapped. The cancel buttons take the localisation
// table's "CANCEL" ("Cancel", "取消").
//
// Dragging: while "can_drag" is on, every update of the window's pan gesture
// moves the window's centre by the finger's location (in the window's own
// coordinates) minus the grab point, so the grabbed spot stays under the
// finger. The grab point is cleared when the gesture ends, is cancelled or
// fails, so the next drag starts afresh.
//
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "pass_window.h"
#include "znt/foundation/value.h"
#include "znt/uikit/ui_gesture_recognizer.h"
#include "znt/uikit/ui_window.h"

namespace znt::debugwindow {

inline constexpr char kWebViewBaseURL[] = "http://127.0.0.1:46952/";
// Window levels of new web views: UIWindowLevelStatusBar + identifier + this.
inline constexpr double kWebViewLevelOffset = 100;

struct WebViewAttributes {
  double id = 0;
  std::optional<bool> canDrag;
  std::optional<double> animationDuration;
  std::optional<std::string> animationType;
  std::optional<bool> ignoresHit;
  std::optional<double> x, y, width, height;
  std::optional<double> level;
  std::optional<bool> opaque;
  std::optional<double> alpha;
  std::optional<double> cornerRadius;
  std::optional<double> rotate;
  std::optional<std::string> html;
};

// The attributes of a show request; nullopt when it is no dictionary or its
// "id" is not a finite number (the request is then ignored).
[[nodiscard]] std::optional<WebViewAttributes> parseWebViewAttributes(const Value& attributes);
// Whether the request's changes are animated (see the top).
[[nodiscard]] bool shouldAnimateWebView(const WebViewAttributes& attributes);
// The timing curve an "animation_type" names; Default for any other text.
[[nodiscard]] CAMediaTimingFunction timingFunctionForAnimationType(const std::optional<std::string>& type);
// The window's frame after the request; *changed tells whether any of the
// four parts was given.
[[nodiscard]] CGRect webViewFrame(CGRect current, const WebViewAttributes& attributes, bool* changed);

// A web view's record.
struct WKPassWindowHostingProxy {
  std::shared_ptr<PassWindow> passWindow;
  std::weak_ptr<UIView> wkWebView;
  std::weak_ptr<UIGestureRecognizer> panGesture;
  bool madeWebView = false;  // the engine was there when the window was made
};

class WebViewRegistry {
 public:
  // serviceObject: the service object as the runtime sees it (the web
  // views' UI delegate and the drag gestures' target); scene: where new
  // windows go on iOS 16.0 and later (may be null).
  WebViewRegistry(Value serviceObject, std::function<std::shared_ptr<UIWindowScene>()> scene);
  ~WebViewRegistry();
  WebViewRegistry(const WebViewRegistry&) = delete;
  WebViewRegistry& operator=(const WebViewRegistry&) = delete;

  void show(const Value& attributes);
  // Hides the web view; destroying also takes its window away and forgets it.
  void hide(const Value& identifier, bool destroy);
  void destroyAll();
  [[nodiscard]] Dictionary evalJavaScript(const Value& script, const Value& identifier);
  [[nodiscard]] Dictionary frameInfo(const Value& identifier) const;
  void handlePanGesture(UIGestureRecognizer& gesture);

  // The record of an identifier, or null.
  [[nodiscard]] const WKPassWindowHostingProxy* record(double identifier) const;
  [[nodiscard]] std::size_t size() const { return records_.size(); }

 private:
  void create(double identifier, WKPassWindowHostingProxy& record);
  void destroy(WKPassWindowHostingProxy& record);

  Value serviceObject_;
  std::function<std::shared_ptr<UIWindowScene>()> scene_;
  std::map<double, WKPassWindowHostingProxy> records_;
};

// The UI delegate's panels: present the alert for a page's alert(),
// confirm() or prompt() from the root view controller of the web view's
// window; completion is the page's completion block. False when the web
// view has no window to present from (the page is then answered as
// cancelled).
enum class JavaScriptPanel { Alert, Confirm, Prompt };
bool presentJavaScriptPanel(JavaScriptPanel panel, const Value& webView, const std::string& message,
                            const std::string& defaultText, const Value& completion);

}  // namespace znt::debugwindow
