#include "web_views.h"

#include <chrono>
#include <cmath>
#include <numbers>

#include "generated_debug_window.h"
#include "znt/foundation/device_profile.h"
#include "znt/foundation/error.h"
#include "znt/foundation/run_loop.h"
#include "znt/runtime/runtime.h"
#include "znt/shared/value_normalization.h"
#include "znt/uikit/screen_snapshot.h"

namespace znt::debugwindow {

namespace {

constexpr auto kEvaluationSlice = std::chrono::milliseconds(10);

// A number attribute: a number, or a boolean as 1 or 0.
std::optional<double> numberAttribute(const Dictionary& attributes, const char* key) {
  const Value* value = attributes.find(Value(key));
  if (!value) return std::nullopt;
  if (const Number* n = value->asNumber()) return n->toDouble();
  if (const bool* b = value->asBoolean()) return *b ? 1.0 : 0.0;
  return std::nullopt;
}

std::optional<bool> flagAttribute(const Dictionary& attributes, const char* key) {
  const auto number = numberAttribute(attributes, key);
  return number ? std::optional<bool>(*number != 0) : std::nullopt;
}

std::optional<std::string> textAttribute(const Dictionary& attributes, const char* key) {
  const Value* value = attributes.find(Value(key));
  return value && value->asString() ? std::optional<std::string>(*value->asString()) : std::nullopt;
}

// A registry key from a request's identifier: any finite number (5 and 5.0
// are one key).
std::optional<double> identifierOf(const Value& identifier) {
  const Number* n = identifier.asNumber();
  if (!n || !std::isfinite(n->toDouble())) return std::nullopt;
  return n->toDouble();
}

std::shared_ptr<UIView> viewOf(const Value& value) {
  auto* view = runtime::instanceCast<UIView>(value);
  return view ? view->shared_from_this() : nullptr;
}

Value valueOf(const std::shared_ptr<UIView>& view) { return Value(std::shared_ptr<const Object>(view)); }

// The web views' configuration: AirPlay off, no media needing a user action
// to play, inline playback, no picture in picture, no data detectors,
// viewport scale limits respected.
Value makeConfiguration(Class configurationClass) {
  std::string error;
  auto configuration = runtime::sendMessage(configurationClass->value(), "new", {}, &error);
  if (!configuration || !configuration->asObject()) return Value();
  const std::pair<const char*, Value> settings[] = {
      {"setAllowsAirPlayForMediaPlayback:", false},
      {"setMediaTypesRequiringUserActionForPlayback:", std::int64_t{0}},
      {"setAllowsInlineMediaPlayback:", true},
      {"setAllowsPictureInPictureMediaPlayback:", false},
      {"setDataDetectorTypes:", std::int64_t{0}},
      {"setIgnoresViewportScaleLimits:", false},
  };
  for (const auto& [selector, value] : settings) (void)runtime::sendMessage(*configuration, selector, {value}, &error);
  return *configuration;
}

}  // namespace

// ---- Attributes -------------------------------------------------------------------------

std::optional<WebViewAttributes> parseWebViewAttributes(const Value& attributes) {
  const Dictionary* d = attributes.asDictionary();
  if (!d) return std::nullopt;
  const Value* id = d->find(Value("id"));
  const auto key = id ? identifierOf(*id) : std::nullopt;
  if (!key) return std::nullopt;
  WebViewAttributes out;
  out.id = *key;
  out.canDrag = flagAttribute(*d, "can_drag");
  out.animationDuration = numberAttribute(*d, "animation_duration");
  out.animationType = textAttribute(*d, "animation_type");
  out.ignoresHit = flagAttribute(*d, "ignores_hit");
  out.x = numberAttribute(*d, "x");
  out.y = numberAttribute(*d, "y");
  out.width = numberAttribute(*d, "width");
  out.height = numberAttribute(*d, "height");
  out.level = numberAttribute(*d, "level");
  out.opaque = flagAttribute(*d, "opaque");
  out.alpha = numberAttribute(*d, "alpha");
  out.cornerRadius = numberAttribute(*d, "corner_radius");
  out.rotate = numberAttribute(*d, "rotate");
  out.html = textAttribute(*d, "html");
  return out;
}

bool shouldAnimateWebView(const WebViewAttributes& a) {
  if (!a.animationDuration || !(*a.animationDuration > 0)) return false;
  return a.opaque || a.alpha || a.cornerRadius || a.rotate || a.x || a.y || a.width || a.height;
}

CAMediaTimingFunction timingFunctionForAnimationType(const std::optional<std::string>& type) {
  if (!type) return CAMediaTimingFunction::Default;
  if (*type == "linear") return CAMediaTimingFunction::Linear;
  if (*type == "ease_in") return CAMediaTimingFunction::EaseIn;
  if (*type == "ease_out") return CAMediaTimingFunction::EaseOut;
  if (*type == "ease_in_ease_out") return CAMediaTimingFunction::EaseInEaseOut;
  return CAMediaTimingFunction::Default;
}

CGRect webViewFrame(CGRect current, const WebViewAttributes& a, bool* changed) {
  if (changed) *changed = a.x || a.y || a.width || a.height;
  return CGRect{{a.x.value_or(current.origin.x), a.y.value_or(current.origin.y)},
                {a.width.value_or(current.size.width), a.height.value_or(current.size.height)}};
}

// ---- The registry ------------------------------------------------------------------------

WebViewRegistry::WebViewRegistry(Value serviceObject, std::function<std::shared_ptr<UIWindowScene>()> scene)
    : serviceObject_(std::move(serviceObject)), scene_(std::move(scene)) {}

WebViewRegistry::~WebViewRegistry() { destroyAll(); }

const WKPassWindowHostingProxy* WebViewRegistry::record(double identifier) const {
  const auto found = records_.find(identifier);
  return found == records_.end() ? nullptr : &found->second;
}

void WebViewRegistry::create(double identifier, WKPassWindowHostingProxy& record) {
  auto window = PassWindow::make(UIInterfaceOrientationPortrait);
  window->setFrame(CGRect{});
  window->wkUsesHitTest = true;
  window->setUserInteractionEnabled(true);
  window->setBackgroundColor(UIColor::clear());
  window->setAlpha(1);
  window->setWindowLevel(UIWindowLevelStatusBar + identifier + kWebViewLevelOffset);
  if (DeviceProfile::load().systemVersionAtLeast(16) && scene_) {
    if (auto scene = scene_()) window->setWindowScene(std::move(scene));
  }
  window->setRootViewController(
      runtime::makeInstance<UIApplicationRotationFollowingController>(
          UIApplicationRotationFollowingController::rotationFollowingClass()));
  window->setHidden(false);

  const std::shared_ptr<UIView>& root = window->rootViewController()->view();
  Class webViewClass = objc_getClass("WKWebView");
  Class configurationClass = objc_getClass("WKWebViewConfiguration");
  if (webViewClass && configurationClass) {
    std::string error;
    const Value configuration = makeConfiguration(configurationClass);
    const auto allocated = runtime::sendMessage(webViewClass->value(), "alloc", {}, &error);
    const CGRect bounds = root->bounds();
    const auto made = allocated ? runtime::sendMessage(*allocated, "initWithFrame:configuration:",
                                                       {Array{bounds.origin.x, bounds.origin.y, bounds.size.width,
                                                              bounds.size.height},
                                                        configuration},
                                                       &error)
                                : std::nullopt;
    if (auto webView = made ? viewOf(*made) : nullptr) {
      webView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
      webView->setIdentifier(kWebViewIdentifier);
      webView->setTag(static_cast<std::int64_t>(identifier));
      (void)runtime::sendMessage(*made, "setUIDelegate:", {serviceObject_}, &error);
      root->addSubview(webView);
      record.wkWebView = webView;
      record.madeWebView = true;
    } else {
      std::fprintf(stderr, "libzntdebugservice: no web view could be made: %s\n", error.c_str());
    }
  }
  auto pan = std::make_shared<UIPanGestureRecognizer>(serviceObject_, "handleWebViewPanGesture:");
  pan->setEnabled(false);
  window->addGestureRecognizer(pan);
  record.panGesture = pan;
  record.passWindow = std::move(window);
}

void WebViewRegistry::show(const Value& attributes) {
  const auto a = parseWebViewAttributes(attributes);
  if (!a) return;
  std::erase_if(records_, [](const auto& entry) {
    return entry.second.madeWebView && entry.second.wkWebView.expired();
  });
  WKPassWindowHostingProxy& record = records_[a->id];
  if (!record.passWindow) create(a->id, record);
  PassWindow& window = *record.passWindow;
  const auto webView = record.wkWebView.lock();
  if (webView) webView->setHidden(false);
  if (auto pan = record.panGesture.lock(); pan && a->canDrag) pan->setEnabled(*a->canDrag);

  const bool animate = shouldAnimateWebView(*a);
  if (animate) {
    CATransaction::begin();
    CATransaction::setDisableActions(false);
    CATransaction::setAnimationDuration(*a->animationDuration);
    CATransaction::setAnimationTimingFunction(timingFunctionForAnimationType(a->animationType));
  }
  if (a->ignoresHit) window.wkUsesHitTest = !*a->ignoresHit;

  bool frameChanged = false;
  const CGRect frame = webViewFrame(window.frame(), *a, &frameChanged);
  auto changes = [&] {
    if (a->level) window.setWindowLevel(*a->level);
    if (webView && a->opaque) (void)runtime::sendMessage(valueOf(webView), "setOpaque:", {*a->opaque});
    if (webView && a->alpha) webView->setAlpha(*a->alpha);
    if (frameChanged) window.setFrame(frame);
  };
  if (animate) {
    UIView::animateWithDuration(*a->animationDuration, changes);
  } else {
    changes();
  }
  if (a->cornerRadius) window.setCornerRadius(*a->cornerRadius);
  if (a->rotate) window.setRotation(*a->rotate * std::numbers::pi / 180);
  if (webView && a->html) {
    (void)runtime::sendMessage(valueOf(webView), "loadHTMLString:baseURL:", {*a->html, kWebViewBaseURL});
  }
  if (animate) CATransaction::commit();
}

void WebViewRegistry::destroy(WKPassWindowHostingProxy& record) {
  if (auto webView = record.wkWebView.lock()) webView->setHidden(true);
  if (!record.passWindow) return;
  PassWindow& window = *record.passWindow;
  window.setRootViewController(nullptr);  // takes the root view, and the web view in it, away
  window.setWindowScene(nullptr);
  window.setHidden(true);
}

void WebViewRegistry::hide(const Value& identifier, bool destroying) {
  const auto key = identifierOf(identifier);
  const auto found = key ? records_.find(*key) : records_.end();
  if (found == records_.end()) return;
  if (!destroying) {
    if (auto webView = found->second.wkWebView.lock()) webView->setHidden(true);
    return;
  }
  // Out of the registry first: the window's end may run code that looks.
  WKPassWindowHostingProxy record = std::move(found->second);
  records_.erase(found);
  destroy(record);
}

void WebViewRegistry::destroyAll() {
  auto all = std::move(records_);
  records_.clear();
  for (auto& [identifier, record] : all) destroy(record);
}

Dictionary WebViewRegistry::frameInfo(const Value& identifier) const {
  const auto key = identifierOf(identifier);
  const WKPassWindowHostingProxy* found = key ? record(*key) : nullptr;
  if (!found || !found->passWindow) return {};
  const CGRect frame = found->passWindow->frame();
  return Dictionary{{"x", frame.origin.x},
                    {"y", frame.origin.y},
                    {"width", frame.size.width},
                    {"height", frame.size.height},
                    {"level", found->passWindow->windowLevel()}};
}

Dictionary WebViewRegistry::evalJavaScript(const Value& script, const Value& identifier) {
  const auto key = identifierOf(identifier);
  const WKPassWindowHostingProxy* found = key ? record(*key) : nullptr;
  auto webView = found ? found->wkWebView.lock() : nullptr;
  if (!webView || !script.asString()) return {};

  struct Completion {
    bool done = false;
    Value result;
    Value error;
  };
  auto completion = std::make_shared<Completion>();
  std::string sendError;
  const bool started = runtime::sendMessage(
      valueOf(webView), "evaluateJavaScript:completionHandler:",
      {*script.asString(), runtime::makeBlock([completion](const Array& a) {
         completion->done = true;
         completion->result = a.empty() ? Value() : a[0];
         completion->error = a.size() > 1 ? a[1] : Value();
         return Value();
       })},
      &sendError).has_value();
  // Not held while waiting: a request served meanwhile may destroy it.
  webView.reset();
  bool stopped = !started;
  while (!completion->done && !stopped) {
    stopped = RunLoop::main().runOneFor(kEvaluationSlice) == RunLoop::RunResult::Stopped;
  }

  Dictionary reply{{"reply", true}};
  if (!completion->done) {
    const NSError interrupted{"WKErrorDomain", 3,
                              Dictionary{{"NSLocalizedDescription", started ? "SpringBoard is stopping"
                                                                            : "The web view cannot run scripts: " +
                                                                                  sendError}}};
    reply.set("error", GeneratedDebugWindow::dictionaryRepresentationWithError(interrupted));
    return reply;
  }
  if (const NSError* error = errorCast(completion->error)) {
    reply.set("error", GeneratedDebugWindow::dictionaryRepresentationWithError(*error));
  } else if (Value result = TFPropertyListCompatibleObject(completion->result); !result.isAbsent()) {
    reply.set("result", std::move(result));
  }
  return reply;
}

void WebViewRegistry::handlePanGesture(UIGestureRecognizer& gesture) {
  auto* window = dynamic_cast<PassWindow*>(gesture.view());
  if (!window) return;
  const CGPoint location = gesture.locationInView(window);
  if (window->lastPoint == CGPoint{}) window->lastPoint = location;
  const CGPoint center = window->center();
  window->setCenter(CGPoint{center.x + location.x - window->lastPoint.x, center.y + location.y - window->lastPoint.y});
  switch (gesture.state()) {
    case UIGestureRecognizerState::Ended:
    case UIGestureRecognizerState::Cancelled:
    case UIGestureRecognizerState::Failed: window->lastPoint = CGPoint{}; break;
    default: break;
  }
}

// ---- Panels ---------------------------------------------------------------------------------

bool presentJavaScriptPanel(JavaScriptPanel panel, const Value& webViewValue, const std::string& message,
                            const std::string& defaultText, const Value& completion) {
  const auto webView = viewOf(webViewValue);
  UIWindow* window = webView ? webView->window() : nullptr;
  const auto& root = window ? window->rootViewController() : nullptr;
  if (!root) return false;

  auto call = [completion](const Array& arguments) {
    if (const runtime::Block* block = runtime::blockCast(completion)) (*block)(arguments);
  };
  const char* title = panel == JavaScriptPanel::Alert ? "Alert" : panel == JavaScriptPanel::Confirm ? "Confirm" : "Prompt";
  auto alert = std::make_shared<UIAlertController>(title, message);
  const std::string ok = GeneratedDebugWindow::localizedString("OK");
  const std::string cancel = GeneratedDebugWindow::localizedString("CANCEL");
  switch (panel) {
    case JavaScriptPanel::Alert:
      alert->addAction(std::make_shared<UIAlertAction>(ok, UIAlertAction::Style::Default,
                                                       [call](UIAlertAction&) { call({}); }));
      break;
    case JavaScriptPanel::Confirm:
      alert->addAction(std::make_shared<UIAlertAction>(cancel, UIAlertAction::Style::Cancel,
                                                       [call](UIAlertAction&) { call({false}); }));
      alert->addAction(std::make_shared<UIAlertAction>(ok, UIAlertAction::Style::Default,
                                                       [call](UIAlertAction&) { call({true}); }));
      break;
    case JavaScriptPanel::Prompt: {
      alert->addTextFieldWithConfigurationHandler([&](UITextField& field) {
        field.placeholder = defaultText;
        field.text = defaultText;
      });
      std::weak_ptr<UIAlertController> weak = alert;  // the alert holds its actions
      alert->addAction(std::make_shared<UIAlertAction>(cancel, UIAlertAction::Style::Cancel,
                                                       [call](UIAlertAction&) { call({Value::null()}); }));
      alert->addAction(std::make_shared<UIAlertAction>(ok, UIAlertAction::Style::Default, [call, weak](UIAlertAction&) {
        const auto shown = weak.lock();
        call({shown && !shown->textFields().empty() ? Value(shown->textFields().front()->text) : Value("")});
      }));
      break;
    }
  }
  root->presentViewController(std::move(alert));
  return true;
}

}  // namespace znt::debugwindow
