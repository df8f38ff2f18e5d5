// GeneratedDebugWindow: the overlay's service object, one per process.
//
// In SpringBoard it is the server (role 1): it owns the logging bar and the
// overlay's other state, reads the preferences, observes the product's
// notifications and executes what clients ask. In the product's programs it
// is a client (role 0): every overlay operation becomes a message to the
// server over CourierXpcMessagingCenter, service "ch.zenta.DebugWindowService".
//
// Each overlay operation has a public form with typed arguments and a
// private form with the same values boxed (the names with a leading "_" where
// they differ); on a client the private form packs {"selector", "arguments"}
// and sends it, on the server it performs the operation. Strict sends report
// failure to their caller (false, or no reply); lenient sends are lost
// silently when the server is not there.
//
// Threads: the server's work (handlers, notifications, preference reloads)
// runs on the main queue; setLogBarColorInHexString: from another thread is
// queued there. Client sends run on the calling thread.
//
// The logging bar (logging_bar.h), the touch indicators and the toasts
// (toast_windows.cpp, with the toast facility znt/toast/toast.h) are drawn
// into the UIKit model; the status markers are the status-bar server's style
// overrides. Web views are windows of their own (web_views.h).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging_bar.h"
#include "log_fifo_reader.h"
#include "pass_window.h"
#include "preferences.h"
#include "web_views.h"
#include "znt/courierxpc/messaging_center.h"
#include "znt/foundation/error.h"
#include "znt/foundation/notifications.h"
#include "znt/uikit/ui_window.h"

namespace znt::debugwindow {

enum class Role : unsigned { Client = 0, Server = 1 };

inline constexpr char kMessagingCenterName[] = "ch.zenta.DebugWindowService";
inline constexpr char kDebugEntitlement[] = "ch.zenta.zentara.debug.allowed";
inline constexpr char kDefaultsChangedNotification[] = "ch.zenta.notification.debugwindowservice.defaults-changed";
inline constexpr std::size_t kTouchIndicatorCount = 30;
// How the touch window is named in the snapshot's window tree.
inline constexpr char kTouchWindowIdentifier[] = "ZNTTouchWindow";
inline constexpr int kRunningStatusBarOverride = 0x8000;
inline constexpr int kRecordingStatusBarOverride = 0x400;

struct Point {
  double x = 0;
  double y = 0;
};

// How the toast windows are named in the snapshot's window tree.
inline constexpr char kToastWindowIdentifier[] = "ZNTToastWindow";
// The toast windows' orientations, in the order they are made.
inline constexpr int kToastWindowOrientations[] = {1, 4, 3, 2};

// A toast on screen, as tests and the server's callers see it.
struct Toast {
  std::string message;
  double duration = 0;
  std::string position;  // where it was placed: "top", "center" or "bottom"
  std::int64_t orientation = 0;
};

class GeneratedDebugWindow {
 public:
  // initWithRole: a server registers the product's notifications here.
  explicit GeneratedDebugWindow(Role role);
  ~GeneratedDebugWindow();
  GeneratedDebugWindow(const GeneratedDebugWindow&) = delete;
  GeneratedDebugWindow& operator=(const GeneratedDebugWindow&) = delete;

  // ---- Class operations
  [[nodiscard]] static std::string messagingCenterName() { return kMessagingCenterName; }
  // The process's object, made by the first call with its role (once, also
  // when several threads ask at the same time). Asking later for the other
  // role is a programming error: it is reported and answered with nullptr.
  [[nodiscard]] static GeneratedDebugWindow* sharedGeneratedDebugWindowWithRole(Role role);
  [[nodiscard]] static GeneratedDebugWindow* sharedClient() { return sharedGeneratedDebugWindowWithRole(Role::Client); }
  [[nodiscard]] static GeneratedDebugWindow* sharedServer() { return sharedGeneratedDebugWindowWithRole(Role::Server); }
  // The process's object if it has one.
  [[nodiscard]] static GeneratedDebugWindow* existingShared();
  // The text of the localisation table in the device's first preferred language.
  [[nodiscard]] static std::string localizedString(std::string_view key);
  // {"userInfo": property-list form of the user info or {}, "domain", "code"}.
  [[nodiscard]] static Dictionary dictionaryRepresentationWithError(const NSError& error);
  // The eight touch indicator colours, made once: "#e74c3c", "#e67e22",
  // "#f1c40f", "#3498db", "#2ecc71", "#1abc9c", "#34495e", "#9b59b6".
  [[nodiscard]] static const std::array<Rgba, 8>& preparedColors();

  [[nodiscard]] Role role() const { return role_; }

  // ---- Channel
  // Open the message channel; the wrong role is an assertion failure ("must
  // be server", "must be client") that ends the process. runAsServer is false
  // (with a reason) when the service name cannot be served.
  bool runAsServer(std::string* error = nullptr);
  void runAsClient();
  [[nodiscard]] std::shared_ptr<CourierXpcMessagingCenter> messagingCenter() const;
  void setMessagingCenter(std::shared_ptr<CourierXpcMessagingCenter> center);

  bool sendMessageName(std::string_view name, const Dictionary& userInfo, std::string* error = nullptr);
  void unsafeSendMessageName(std::string_view name, const Dictionary& userInfo);
  [[nodiscard]] std::optional<Dictionary> sendMessageAndReceiveReplyName(std::string_view name,
                                                                          const Dictionary& userInfo,
                                                                          std::string* error = nullptr);
  [[nodiscard]] std::optional<Value> unsafeSendMessageAndReceiveReplyName(std::string_view name,
                                                                          const Dictionary& userInfo);

  // Server handlers of "OneWayMessage" and "TwoWayMessage" (main queue). A
  // request whose selector is not in the remote operation table, or whose
  // arguments are too many or of the wrong type, executes nothing; a two-way
  // one is then answered with an empty dictionary.
  void receiveMessageName(std::string_view name, const Dictionary& userInfo);
  [[nodiscard]] Dictionary receiveAndReplyMessageName(std::string_view name, const Dictionary& userInfo);

  // ---- Overlay operations, public forms. The strict ones return false when
  // a client's send failed. On the server they act at once.
  // An absent position places the toast at the bottom without the vertical
  // adjustment; an orientation outside 1 to 4 shows nothing.
  void makeToast(std::optional<std::string> message, double duration, std::optional<std::string> position,
                 std::int64_t orientation);
  void hideToasts();
  void showToastActivity();
  void hideToastActivity();
  void setLogBarColorInHexString(const Value& text);
  bool updateDebugIndicatorForTouch(std::uint64_t index, Point point, bool isTouching);
  bool showWebViewWithAttributes(const Value& attributes);
  bool hideWebViewWithIdentifier(std::int64_t identifier);
  bool destroyWebViewWithIdentifier(std::int64_t identifier);
  bool destroyAllWebViews();
  // nullopt when a client's strict send failed.
  [[nodiscard]] std::optional<Dictionary> evalJavaScript(std::string script, std::int64_t inWebViewWithIdentifier);
  [[nodiscard]] std::optional<Dictionary> frameInfoOfWebViewWithIdentifier(std::int64_t identifier);

  // Private forms: boxed arguments, null where absent. On the server a
  // value of the wrong type counts as absent: no message or no orientation
  // shows nothing, no duration is the default duration (2 s).
  bool _makeToast(const Value& message, const Value& duration, const Value& position, const Value& orientation);
  bool _updateDebugIndicatorForTouch(const Value& index, const Value& point, const Value& isTouching);
  bool _hideWebViewWithIdentifier(const Value& identifier, const Value& destroy);
  [[nodiscard]] std::optional<Dictionary> _evalJavaScript(const Value& script, const Value& identifier);
  [[nodiscard]] std::optional<Dictionary> _frameInfoOfWebViewWithIdentifier(const Value& identifier);

  // ---- Server only, never forwarded (main thread)
  // Stores the flag; an existing touch window is shown or hidden with it
  // (its dots stay as they are).
  void setShouldShowTouches(bool show);
  [[nodiscard]] bool shouldShowTouches() const { return shouldShowTouches_; }
  // Hides every dot that exists; the touch window stays as it is.
  void resetDebugIndicatorForTouches();
  // Once per service object: the touch window (a PassWindow for portrait,
  // level UIWindowLevelStatusBar + 1, shown, clear, no user interaction)
  // with its 30 hidden dots, 12 points wide at (10, 10), round, with a black
  // 1-point border and the colour preparedColors()[i % 8]; then
  // setupWindowScene. The toast windows are made with it (setupToastWindows).
  void setupDebugViewsIfNeeded();
  // From iOS 16.0 on (the device profile's version): a centre toast sets the
  // toast facility's vertical margin to 16, a bottom one (position text
  // exactly "ZNTEToastPositionBottom") to the window scene's bottom inset for
  // the orientation plus 16 when the scene answers
  // `_safeAreaInsetsForInterfaceOrientation:`. Other positions, and earlier
  // systems, leave the margin as it is: a top toast uses what the last
  // centre or bottom toast left.
  void adjustVerticalPosition(const std::optional<std::string>& position, std::int64_t orientation);
  // A scene's safe-area insets for an orientation, asked by selector
  // (`_safeAreaInsetsForInterfaceOrientation:`, answered as [top, left,
  // bottom, right]) as of any scene; none when the scene does not answer so.
  [[nodiscard]] static std::optional<EdgeInsets> safeAreaInsets(const UIWindowScene& scene, std::int64_t orientation);
  // Server start-up after SpringBoard's launch: channel, bar, first
  // preference reload and the reload notification.
  bool startServer(std::string* error = nullptr);
  // Scene adoption, after a scene of SpringBoard showed a window: on iOS
  // 16.0 and later a scene whose class name begins with "SB" takes the bar
  // window (when it is in another scene; the bar's top then follows the
  // scene's portrait top inset minus 16, not below 0) and becomes the
  // service object's scene. Other scenes and earlier systems change nothing.
  void sceneDidShowWindow(const std::shared_ptr<UIWindowScene>& scene);
  // The SpringBoard scene the overlay windows belong to; storing one moves
  // them into it (setupWindowScene).
  void setWindowScene(std::shared_ptr<UIWindowScene> scene);
  // From iOS 16.0 on, moves the touch window and the toast windows into the
  // stored scene when they are in another one (the logging bar is moved by
  // scene adoption itself).
  void setupWindowScene();
  [[nodiscard]] const std::shared_ptr<UIWindowScene>& windowScene() const { return windowScene_; }
  void reloadPreferences();
  void refreshIdleText();
  // An update of a web view's drag gesture (web_views.h).
  void handleWebViewPanGesture(UIGestureRecognizer& gesture);
  // The web views, once the first has been shown; null before.
  [[nodiscard]] const WebViewRegistry* webViews() const { return webViews_.get(); }

  // State for the screen snapshot and tests (main thread).
  [[nodiscard]] const LoggingBar& loggingBar() const { return bar_; }
  // Called on the main thread after every change of the bar.
  void setBarChangeHandler(std::function<void()> handler) { bar_.setChangeHandler(std::move(handler)); }
  [[nodiscard]] const OverlayPreferences& preferences() const { return preferences_; }
  // The toasts on screen now, oldest first, window by window in the order
  // the windows were made.
  [[nodiscard]] std::vector<Toast> toasts() const;
  // Whether the portrait toast window has an activity indicator that is not
  // fading out.
  [[nodiscard]] bool toastActivity() const;
  // Keyed by orientation; empty until setupDebugViewsIfNeeded.
  [[nodiscard]] const std::map<int, std::shared_ptr<PassWindow>>& debugToastWindows() const {
    return debugToastWindows_;
  }
  [[nodiscard]] const std::shared_ptr<PassWindow>& debugTouchWindow() const { return debugTouchWindow_; }
  // Empty until setupDebugViewsIfNeeded.
  [[nodiscard]] const std::vector<std::shared_ptr<UIView>>& debugTouchViews() const { return debugTouchViews_; }
  [[nodiscard]] bool hasLogReader() const { return fifoReader_ != nullptr; }

 private:
  // What the server does with a request it accepted.
  Dictionary perform(std::string_view selector, const Array& arguments);
  void observe(const char* name, void (GeneratedDebugWindow::*handler)());
  bool forward(std::string_view selector, Array arguments);
  std::optional<Dictionary> forwardAndReply(std::string_view selector, Array arguments);
  void reopenLogReader();
  // The toast work of the server (toast_windows.cpp).
  void setupToastWindows();
  void presentToast(const Value& message, const Value& duration, const Value& position, const Value& orientation);
  void hideOldestToasts();
  void presentToastActivity();
  void dismissToastActivity();
  void applyBarColor(const Value& text);
  // addStyleOverrides: / removeStyleOverrides: of the platform's status-bar
  // server, looked up by name: nothing happens where there is none.
  static void changeStatusBarOverride(const char* selector, int override);

  void onToastDismissal();
  void onShowPoseDismissal();
  void onWebViewDismissal();
  void onTaskEndHint();
  void onTaskBegin();
  void onTaskEnd();
  void onRecordBegin();
  void onRecordEnd();

  const Role role_;
  mutable std::mutex centerMutex_;
  std::shared_ptr<CourierXpcMessagingCenter> center_;

  // Server state, main thread.
  std::shared_ptr<UIWindowScene> windowScene_;
  bool shouldShowTouches_ = false;
  OverlayPreferences preferences_;
  bool visualLabelingApplied_ = false;
  LoggingBar bar_;
  std::unique_ptr<LogFifoReader> fifoReader_;
  std::shared_ptr<PassWindow> debugTouchWindow_;
  std::map<int, std::shared_ptr<PassWindow>> debugToastWindows_;
  std::vector<std::shared_ptr<UIView>> debugTouchViews_;
  std::unique_ptr<WebViewRegistry> webViews_;  // made by the first show
  std::vector<std::unique_ptr<NotificationObserver>> observers_;
  std::unique_ptr<Timer> showPoseTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace znt::debugwindow
