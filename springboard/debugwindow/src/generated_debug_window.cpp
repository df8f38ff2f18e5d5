#include "generated_debug_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "localization.h"
#include "log_text.h"
#include "remote_operations.h"
#include "runtime_class.h"
#include "znt/foundation/device_profile.h"
#include "znt/foundation/user_defaults.h"
#include "znt/shared/value_normalization.h"
#include "znt/toast/toast.h"
#include "znt/uikit/screen_snapshot.h"
#include "znt/uikit/ui_screen.h"

namespace znt::debugwindow {

namespace {

constexpr std::chrono::milliseconds kShowPoseDelay{100};

std::once_flag sharedOnce;
GeneratedDebugWindow* sharedObject = nullptr;  // kept for the life of the process

[[noreturn]] void assertionFailure(const char* description) {
  std::fprintf(stderr, "GeneratedDebugWindow: assertion failure: %s\n", description);
  std::abort();
}

// The request's argument list: the values up to the first absent one.
Array argumentsUpToAbsent(std::initializer_list<Value> values) {
  Array arguments;
  for (const auto& value : values) {
    if (value.isAbsent() || value.isNull()) break;
    arguments.push_back(value);
  }
  return arguments;
}

Value point(Point p) { return Array{p.x, p.y}; }

}  // namespace

// ---- Creation --------------------------------------------------------------------

GeneratedDebugWindow::GeneratedDebugWindow(Role role) : role_(role) {
  if (role_ != Role::Server) return;
  observe("ch.zenta.notification.dismissal.sys.toast", &GeneratedDebugWindow::onToastDismissal);
  observe("ch.zenta.notification.dismissal.touch.show_pose", &GeneratedDebugWindow::onShowPoseDismissal);
  observe("ch.zenta.notification.dismissal.webview", &GeneratedDebugWindow::onWebViewDismissal);
  observe("ch.zenta.notification.task.end.hint", &GeneratedDebugWindow::onTaskEndHint);
  observe("ch.zenta.notification.task.begin", &GeneratedDebugWindow::onTaskBegin);
  observe("ch.zenta.notification.task.end", &GeneratedDebugWindow::onTaskEnd);
  observe("ch.zenta.notification.record.begin", &GeneratedDebugWindow::onRecordBegin);
  observe("ch.zenta.notification.record.end", &GeneratedDebugWindow::onRecordEnd);
}

GeneratedDebugWindow::~GeneratedDebugWindow() {
  *alive_ = false;
  if (debugTouchWindow_) debugTouchWindow_->setHidden(true);
  for (const auto& [orientation, window] : debugToastWindows_) window->setHidden(true);
  debugToastWindows_.clear();
  webViews_.reset();
  fifoReader_.reset();
  showPoseTimer_.reset();
  observers_.clear();
  std::lock_guard lock(centerMutex_);
  center_.reset();
}

GeneratedDebugWindow* GeneratedDebugWindow::sharedGeneratedDebugWindowWithRole(Role role) {
  std::call_once(sharedOnce, [role] { sharedObject = new GeneratedDebugWindow(role); });
  if (sharedObject->role() != role) {
    std::fprintf(stderr, "GeneratedDebugWindow: this process's service object is a %s, not a %s\n",
                 sharedObject->role() == Role::Server ? "server" : "client",
                 role == Role::Server ? "server" : "client");
    return nullptr;
  }
  return sharedObject;
}

GeneratedDebugWindow* GeneratedDebugWindow::existingShared() { return sharedObject; }

std::string GeneratedDebugWindow::localizedString(std::string_view key) {
  return debugwindow::localizedString(key, NSUserDefaults::standardUserDefaults().preferredLanguages());
}

Dictionary GeneratedDebugWindow::dictionaryRepresentationWithError(const NSError& error) {
  Value userInfo = error.userInfo.asDictionary() ? TFPropertyListCompatibleObject(error.userInfo) : Value();
  if (!userInfo.asDictionary()) userInfo = Dictionary{};
  return Dictionary{{"userInfo", std::move(userInfo)}, {"domain", error.domain}, {"code", error.code}};
}

void GeneratedDebugWindow::observe(const char* name, void (GeneratedDebugWindow::*handler)()) {
  std::weak_ptr<bool> alive = alive_;
  auto observer = NotificationObserver::open(RunLoop::main(), name, [this, alive, handler](const std::string&) {
    if (auto living = alive.lock(); living && *living) (this->*handler)();
  });
  if (observer) observers_.push_back(std::move(observer));
}

// ---- Channel -----------------------------------------------------------------------

bool GeneratedDebugWindow::runAsServer(std::string* error) {
  if (role_ != Role::Server) assertionFailure("must be server");
  auto center = CourierXpcMessagingCenter::centerNamed(kMessagingCenterName, DispatchQueue::main());
  std::weak_ptr<bool> alive = alive_;
  center->registerForMessageName(kOneWayMessage, [this, alive](const std::string& name, const Dictionary& info) {
    if (auto living = alive.lock(); living && *living) receiveMessageName(name, info);
    return Value();
  });
  center->registerForMessageName(kTwoWayMessage, [this, alive](const std::string& name, const Dictionary& info) {
    if (auto living = alive.lock(); !living || !*living) return Value(Dictionary{});
    return Value(receiveAndReplyMessageName(name, info));
  });
  const bool serving = center->runServerProtectedByEntitlement(kDebugEntitlement, error);
  setMessagingCenter(std::move(center));
  return serving;
}

void GeneratedDebugWindow::runAsClient() {
  if (role_ != Role::Client) assertionFailure("must be client");
  setMessagingCenter(CourierXpcMessagingCenter::centerNamed(kMessagingCenterName));
}

std::shared_ptr<CourierXpcMessagingCenter> GeneratedDebugWindow::messagingCenter() const {
  std::lock_guard lock(centerMutex_);
  return center_;
}

void GeneratedDebugWindow::setMessagingCenter(std::shared_ptr<CourierXpcMessagingCenter> center) {
  std::lock_guard lock(centerMutex_);
  center_ = std::move(center);
}

bool GeneratedDebugWindow::sendMessageName(std::string_view name, const Dictionary& userInfo, std::string* error) {
  const auto center = messagingCenter();
  if (role_ != Role::Client || !center) {
    if (error) *error = role_ != Role::Client ? "a server object sends nothing" : "the client has no channel";
    return false;
  }
  return center->sendMessageName(name, userInfo, error);
}

void GeneratedDebugWindow::unsafeSendMessageName(std::string_view name, const Dictionary& userInfo) {
  (void)sendMessageName(name, userInfo);
}

std::optional<Dictionary> GeneratedDebugWindow::sendMessageAndReceiveReplyName(std::string_view name,
                                                                                const Dictionary& userInfo,
                                                                                std::string* error) {
  auto reply = unsafeSendMessageAndReceiveReplyName(name, userInfo);
  if (!reply || !reply->asDictionary()) {
    if (error) *error = reply ? "the reply is not a dictionary" : "no reply from the overlay server";
    return std::nullopt;
  }
  return std::move(*reply->asDictionary());
}

std::optional<Value> GeneratedDebugWindow::unsafeSendMessageAndReceiveReplyName(std::string_view name,
                                                                                const Dictionary& userInfo) {
  const auto center = messagingCenter();
  if (role_ != Role::Client || !center) return std::nullopt;
  return center->sendMessageAndReceiveReplyName(name, userInfo);
}

bool GeneratedDebugWindow::forward(std::string_view selector, Array arguments) {
  const RemoteOperation* operation = remoteOperation(selector);
  const Dictionary request{{"selector", selector}, {"arguments", std::move(arguments)}};
  if (operation->send == Send::Strict) return sendMessageName(kOneWayMessage, request);
  unsafeSendMessageName(kOneWayMessage, request);
  return true;
}

std::optional<Dictionary> GeneratedDebugWindow::forwardAndReply(std::string_view selector, Array arguments) {
  const Dictionary request{{"selector", selector}, {"arguments", std::move(arguments)}};
  return sendMessageAndReceiveReplyName(kTwoWayMessage, request);
}

// ---- Server dispatch ---------------------------------------------------------------

void GeneratedDebugWindow::receiveMessageName(std::string_view, const Dictionary& userInfo) {
  (void)receiveAndReplyMessageName(kOneWayMessage, userInfo);
}

Dictionary GeneratedDebugWindow::receiveAndReplyMessageName(std::string_view, const Dictionary& userInfo) {
  if (role_ != Role::Server) return {};
  const Value* selector = userInfo.find(Value("selector"));
  const RemoteOperation* operation = selector && selector->asString() ? remoteOperation(*selector->asString()) : nullptr;
  if (!operation) return {};
  const Value* arguments = userInfo.find(Value("arguments"));
  const auto laidOut = checkedArguments(*operation, arguments ? *arguments : Value());
  if (!laidOut) return {};
  return perform(operation->selector, *laidOut);
}

Dictionary GeneratedDebugWindow::perform(std::string_view selector, const Array& a) {
  if (selector == "_makeToast:duration:position:orientation:") {
    _makeToast(a[0], a[1], a[2], a[3]);
  } else if (selector == "hideToasts") {
    hideToasts();
  } else if (selector == "showToastActivity") {
    showToastActivity();
  } else if (selector == "hideToastActivity") {
    hideToastActivity();
  } else if (selector == "setLogBarColorInHexString:") {
    setLogBarColorInHexString(a[0]);
  } else if (selector == "_updateDebugIndicatorForTouch:withPointInWindowCoordinates:isTouching:") {
    _updateDebugIndicatorForTouch(a[0], a[1], a[2]);
  } else if (selector == "showWebViewWithAttributes:") {
    showWebViewWithAttributes(a[0]);
  } else if (selector == "_hideWebViewWithIdentifier:destroy:") {
    _hideWebViewWithIdentifier(a[0], a[1]);
  } else if (selector == "destroyAllWebViews") {
    destroyAllWebViews();
  } else if (selector == "_evalJavaScript:inWebViewWithIdentifier:") {
    return _evalJavaScript(a[0], a[1]).value_or(Dictionary{});
  } else if (selector == "_frameInfoOfWebViewWithIdentifier:") {
    return _frameInfoOfWebViewWithIdentifier(a[0]).value_or(Dictionary{});
  }
  return {};
}

// ---- Overlay operations ------------------------------------------------------------

void GeneratedDebugWindow::makeToast(std::optional<std::string> message, double duration,
                                     std::optional<std::string> position, std::int64_t orientation) {
  _makeToast(message ? Value(std::move(*message)) : Value::null(), duration,
             position ? Value(std::move(*position)) : Value::null(), orientation);
}

bool GeneratedDebugWindow::_makeToast(const Value& message, const Value& duration, const Value& position,
                                      const Value& orientation) {
  if (role_ == Role::Client) {
    return forward("_makeToast:duration:position:orientation:",
                   argumentsUpToAbsent({message, duration, position, orientation}));
  }
  presentToast(message, duration, position, orientation);
  return true;
}

void GeneratedDebugWindow::hideToasts() {
  if (role_ == Role::Client) {
    forward("hideToasts", {});
    return;
  }
  hideOldestToasts();
}

void GeneratedDebugWindow::showToastActivity() {
  if (role_ == Role::Client) {
    forward("showToastActivity", {});
    return;
  }
  presentToastActivity();
}

void GeneratedDebugWindow::hideToastActivity() {
  if (role_ == Role::Client) {
    forward("hideToastActivity", {});
    return;
  }
  dismissToastActivity();
}

void GeneratedDebugWindow::setLogBarColorInHexString(const Value& text) {
  if (role_ == Role::Client) {
    forward("setLogBarColorInHexString:", argumentsUpToAbsent({text}));
    return;
  }
  if (DispatchQueue::main().isCurrent()) {
    applyBarColor(text);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  DispatchQueue::main().async([this, alive, text] {
    if (auto living = alive.lock(); living && *living) applyBarColor(text);
  });
}

void GeneratedDebugWindow::applyBarColor(const Value& text) {
  bar_.setBackground(text.asString() ? colorWithHex(*text.asString()) : std::nullopt);
}

bool GeneratedDebugWindow::updateDebugIndicatorForTouch(std::uint64_t index, Point p, bool isTouching) {
  return _updateDebugIndicatorForTouch(index, point(p), isTouching);
}

bool GeneratedDebugWindow::_updateDebugIndicatorForTouch(const Value& index, const Value& p, const Value& isTouching) {
  if (role_ == Role::Client) {
    return forward("_updateDebugIndicatorForTouch:withPointInWindowCoordinates:isTouching:",
                   argumentsUpToAbsent({index, p, isTouching}));
  }
  if (!shouldShowTouches_) return true;
  setupDebugViewsIfNeeded();
  const Array* xy = p.asArray();
  if (!index.asNumber() || !xy || xy->size() != 2 || !(*xy)[0].asNumber() || !(*xy)[1].asNumber()) return true;
  const std::uint64_t i = index.asNumber()->toUInt64();
  if (i >= debugTouchViews_.size()) return true;
  // Fractions of the screen's portrait size in points.
  const CGSize reference = UIScreen::mainScreen().bounds().size;
  UIView& dot = *debugTouchViews_[i];
  dot.setHidden(!truthOf(isTouching));
  dot.setCenter(CGPoint{reference.width * (*xy)[0].asNumber()->toDouble(),
                        reference.height * (*xy)[1].asNumber()->toDouble()});
  return true;
}

bool GeneratedDebugWindow::showWebViewWithAttributes(const Value& attributes) {
  if (role_ == Role::Client) return forward("showWebViewWithAttributes:", argumentsUpToAbsent({attributes}));
  if (!webViews_) {
    webViews_ = std::make_unique<WebViewRegistry>(serviceObjectValue(this), [this] { return windowScene_; });
  }
  webViews_->show(attributes);
  return true;
}

bool GeneratedDebugWindow::hideWebViewWithIdentifier(std::int64_t identifier) {
  return _hideWebViewWithIdentifier(identifier, false);
}

bool GeneratedDebugWindow::destroyWebViewWithIdentifier(std::int64_t identifier) {
  return _hideWebViewWithIdentifier(identifier, true);
}

bool GeneratedDebugWindow::_hideWebViewWithIdentifier(const Value& identifier, const Value& destroy) {
  if (role_ == Role::Client) {
    return forward("_hideWebViewWithIdentifier:destroy:", argumentsUpToAbsent({identifier, destroy}));
  }
  if (webViews_) webViews_->hide(identifier, truthOf(destroy));
  return true;
}

bool GeneratedDebugWindow::destroyAllWebViews() {
  if (role_ == Role::Client) return forward("destroyAllWebViews", {});
  if (webViews_) webViews_->destroyAll();
  return true;
}

void GeneratedDebugWindow::handleWebViewPanGesture(UIGestureRecognizer& gesture) {
  if (webViews_) webViews_->handlePanGesture(gesture);
}

std::optional<Dictionary> GeneratedDebugWindow::evalJavaScript(std::string script, std::int64_t identifier) {
  return _evalJavaScript(std::move(script), identifier);
}

std::optional<Dictionary> GeneratedDebugWindow::_evalJavaScript(const Value& script, const Value& identifier) {
  if (role_ == Role::Client) {
    return forwardAndReply("_evalJavaScript:inWebViewWithIdentifier:", argumentsUpToAbsent({script, identifier}));
  }
  return webViews_ ? webViews_->evalJavaScript(script, identifier) : Dictionary{};
}

std::optional<Dictionary> GeneratedDebugWindow::frameInfoOfWebViewWithIdentifier(std::int64_t identifier) {
  return _frameInfoOfWebViewWithIdentifier(identifier);
}

std::optional<Dictionary> GeneratedDebugWindow::_frameInfoOfWebViewWithIdentifier(const Value& identifier) {
  if (role_ == Role::Client) {
    return forwardAndReply("_frameInfoOfWebViewWithIdentifier:", argumentsUpToAbsent({identifier}));
  }
  return webViews_ ? webViews_->frameInfo(identifier) : Dictionary{};
}

// ---- Server only -------------------------------------------------------------------

const std::array<Rgba, 8>& GeneratedDebugWindow::preparedColors() {
  static const std::array<Rgba, 8> colors = [] {
    std::array<Rgba, 8> made{};
    const char* hex[] = {"#e74c3c", "#e67e22", "#f1c40f", "#3498db", "#2ecc71", "#1abc9c", "#34495e", "#9b59b6"};
    for (std::size_t i = 0; i < made.size(); ++i) made[i] = *colorWithHex(hex[i]);
    return made;
  }();
  return colors;
}

void GeneratedDebugWindow::setShouldShowTouches(bool show) {
  shouldShowTouches_ = show;
  if (debugTouchWindow_) debugTouchWindow_->setHidden(!show);
}

void GeneratedDebugWindow::resetDebugIndicatorForTouches() {
  for (const auto& dot : debugTouchViews_) dot->setHidden(true);
}

void GeneratedDebugWindow::setupDebugViewsIfNeeded() {
  if (debugTouchWindow_) return;  // main thread only, so made once
  constexpr double kDotSize = 12;
  debugTouchWindow_ = PassWindow::make(UIInterfaceOrientationPortrait);
  debugTouchWindow_->setIdentifier(kTouchWindowIdentifier);
  debugTouchWindow_->setWindowLevel(UIWindowLevelStatusBar + 1);
  debugTouchWindow_->setBackgroundColor(UIColor::clear());
  debugTouchWindow_->setUserInteractionEnabled(false);
  debugTouchWindow_->setHidden(false);
  const auto& colors = preparedColors();
  for (std::size_t i = 0; i < kTouchIndicatorCount; ++i) {
    auto dot = UIView::make<UIView>();
    dot->setIdentifier(kTouchIndicatorIdentifier);
    dot->setTag(static_cast<std::int64_t>(i));
    dot->setFrame(CGRect{{10, 10}, {kDotSize, kDotSize}});
    dot->setCornerRadius(kDotSize / 2);
    dot->setBorderWidth(1);
    dot->setBorderColor(UIColor::black());
    const Rgba& c = colors[i % colors.size()];
    dot->setBackgroundColor(UIColor{c.red, c.green, c.blue, c.alpha});
    dot->setUserInteractionEnabled(false);
    dot->setHidden(true);
    debugTouchWindow_->addSubview(dot);
    debugTouchViews_.push_back(std::move(dot));
  }
  setupToastWindows();
  setupWindowScene();
}

void GeneratedDebugWindow::setupWindowScene() {
  if (!windowScene_ || !DeviceProfile::load().systemVersionAtLeast(16)) return;
  if (debugTouchWindow_ && debugTouchWindow_->windowScene() != windowScene_) {
    debugTouchWindow_->setWindowScene(windowScene_);
  }
  for (const auto& [orientation, window] : debugToastWindows_) {
    if (window->windowScene() != windowScene_) window->setWindowScene(windowScene_);
  }
}

void GeneratedDebugWindow::changeStatusBarOverride(const char* selector, int override) {
  Class server = objc_getClass("UIStatusBarServer");
  if (!server) return;
  std::string ignored;
  (void)runtime::sendMessage(server->value(), selector, {override}, &ignored);
}

bool GeneratedDebugWindow::startServer(std::string* error) {
  const bool serving = runAsServer(error);
  bar_.create();
  refreshIdleText();
  reloadPreferences();
  observe(kDefaultsChangedNotification, &GeneratedDebugWindow::reloadPreferences);
  return serving;
}

void GeneratedDebugWindow::sceneDidShowWindow(const std::shared_ptr<UIWindowScene>& scene) {
  if (!scene || !scene->objectClass().name().starts_with("SB") || !DeviceProfile::load().systemVersionAtLeast(16)) {
    return;
  }
  if (const auto& window = bar_.window(); window && window->windowScene() != scene) {
    window->setWindowScene(scene);
    if (const auto insets = safeAreaInsets(*scene, UIInterfaceOrientationPortrait)) {
      bar_.setTopOffset(std::max(0.0, insets->top - 16));
    }
  }
  setWindowScene(scene);
}

std::optional<EdgeInsets> GeneratedDebugWindow::safeAreaInsets(const UIWindowScene& scene, std::int64_t orientation) {
  std::string ignored;
  const auto answer =
      runtime::sendMessage(scene.value(), "_safeAreaInsetsForInterfaceOrientation:", {orientation}, &ignored);
  const Array* edges = answer ? answer->asArray() : nullptr;
  if (!edges || edges->size() != 4) return std::nullopt;
  std::array<double, 4> sides{};
  for (std::size_t i = 0; i < sides.size(); ++i) {
    const Number* side = (*edges)[i].asNumber();
    if (!side) return std::nullopt;
    sides[i] = side->toDouble();
  }
  return EdgeInsets{sides[0], sides[1], sides[2], sides[3]};
}

void GeneratedDebugWindow::setWindowScene(std::shared_ptr<UIWindowScene> scene) {
  windowScene_ = std::move(scene);
  setupWindowScene();
}

void GeneratedDebugWindow::reloadPreferences() {
  const OverlayPreferences loaded = loadPreferences(NSUserDefaults::standardUserDefaults());
  preferences_ = loaded;
  if (loaded.visualLabelingEnabled != visualLabelingApplied_) {
    visualLabelingApplied_ = loaded.visualLabelingEnabled;
    refreshIdleText();
  }
  bar_.setVisible(loaded.loggingBarEnabled);
  setShouldShowTouches(loaded.touchIndicatorEnabled);
  if (loaded.backgroundColor.starts_with("#")) applyBarColor(Value(loaded.backgroundColor));
  reopenLogReader();
}

void GeneratedDebugWindow::refreshIdleText() {
  const DeviceProfile profile = DeviceProfile::load();
  const std::string address = visualLabelingApplied_ ? wifiAddress(profile.wifiInterface) : std::string();
  bar_.showIdleText(idleText(visualLabelingApplied_, profile.deviceName, address));
}

void GeneratedDebugWindow::reopenLogReader() {
  fifoReader_.reset();
  if (!preferences_.loggingBarEnabled) return;
  // The reader's thread converts; the label changes on the main queue.
  fifoReader_ = LogFifoReader::open(kLogFifoPath, [this](LogFifoReader& reader, std::string chunk) {
    auto line = lineOfChunk(chunk);
    if (!line) return;
    AttributedText text = bar_.converter().convert(*line);
    reader.performOnMainAndWait([this, &text] { bar_.showLine(std::move(text)); });
  });
}

// ---- Notifications -----------------------------------------------------------------

// Hides the indicator without the preparations of hideToastActivity.
void GeneratedDebugWindow::onToastDismissal() { dismissToastActivity(); }

void GeneratedDebugWindow::onShowPoseDismissal() {
  std::weak_ptr<bool> alive = alive_;
  showPoseTimer_ = std::make_unique<Timer>(RunLoop::main(), kShowPoseDelay, [this, alive] {
    if (auto living = alive.lock(); living && *living) resetDebugIndicatorForTouches();
  });
}

void GeneratedDebugWindow::onWebViewDismissal() { destroyAllWebViews(); }

void GeneratedDebugWindow::onTaskEndHint() {
  makeToast(localizedString("TASK_TERMINATED"), toast::ToastManager::shared().defaultDuration, toast::kPositionBottom,
            UIInterfaceOrientationPortrait);
}

void GeneratedDebugWindow::onTaskBegin() {
  if (!preferences_.loggingBarEnabled && preferences_.runningIndicatorEnabled) {
    changeStatusBarOverride("addStyleOverrides:", kRunningStatusBarOverride);
  }
}

void GeneratedDebugWindow::onTaskEnd() {
  changeStatusBarOverride("removeStyleOverrides:", kRunningStatusBarOverride);
  refreshIdleText();
  if (preferences_.backgroundColor.starts_with("#")) setLogBarColorInHexString(Value(preferences_.backgroundColor));
}

void GeneratedDebugWindow::onRecordBegin() {
  if (!preferences_.loggingBarEnabled && preferences_.recordingIndicatorEnabled) {
    changeStatusBarOverride("addStyleOverrides:", kRecordingStatusBarOverride);
  }
  makeToast(localizedString("RECORD_DID_BEGIN"), toast::ToastManager::shared().defaultDuration, toast::kPositionBottom,
            UIInterfaceOrientationPortrait);
}

void GeneratedDebugWindow::onRecordEnd() {
  changeStatusBarOverride("removeStyleOverrides:", kRecordingStatusBarOverride);
  makeToast(localizedString("RECORD_DID_END"), toast::ToastManager::shared().defaultDuration, toast::kPositionBottom,
            UIInterfaceOrientationPortrait);
}

}  // namespace znt::debugwindow
