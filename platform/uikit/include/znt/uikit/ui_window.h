// Windows, window scenes, view controllers and alerts of the UIKit model.
//
//   UIWindow              level, frame, hidden, alpha, scene, root view
//                         controller, hit-test flags; windows start hidden
//   UIAutoRotatingWindow  the platform's private auto-rotating window, base of
//                         the overlay's PassWindow: `_initWithFrame:attached:`,
//                         `commonInit`, `updateForOrientation:`
//   UIWindowScene         a scene with its class name (SpringBoard's begin
//                         with "SB") and safe-area insets per orientation
//   UIViewController      a view, and a presented controller
//   UIApplicationRotationFollowingController (and ...NoTouches)
//   UIAlertController / UIAlertAction
//   UIApplication         the list of live windows, by level
//
// A window that becomes visible while it belongs to a scene tells the scene
// through the runtime (`_delegate_windowDidBecomeVisible:` with the window),
// so that a hook on UIWindowScene sees it, as in SpringBoard. Same main-thread
// rule as ui_view.h.

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "znt/foundation/device_profile.h"
#include "znt/uikit/ui_view.h"

namespace znt {

// Interface orientations.
enum : int {
  UIInterfaceOrientationPortrait = 1,
  UIInterfaceOrientationPortraitUpsideDown = 2,
  UIInterfaceOrientationLandscapeRight = 3,
  UIInterfaceOrientationLandscapeLeft = 4,
};

// Window levels.
inline constexpr double UIWindowLevelNormal = 0;
inline constexpr double UIWindowLevelStatusBar = 1000;
inline constexpr double UIWindowLevelAlert = 2000;

class UIViewController;
class UIWindowScene;

class UIWindow : public UIView {
 public:
  static runtime::Class& windowClass();
  explicit UIWindow(runtime::Class& cls = windowClass());

  // A new size lays the root view out again (layoutRootView).
  void setFrame(CGRect frame) override;

  [[nodiscard]] double windowLevel() const { return level_; }
  void setWindowLevel(double level) { level_ = level; }
  // Showing a window that has a scene tells the scene (see the top).
  void setHidden(bool hidden) override;
  void makeKeyAndVisible() { setHidden(false); }

  [[nodiscard]] const std::shared_ptr<UIWindowScene>& windowScene() const { return scene_; }
  void setWindowScene(std::shared_ptr<UIWindowScene> scene);

  [[nodiscard]] const std::shared_ptr<UIViewController>& rootViewController() const { return root_; }
  // The controller's view becomes the window's content, filling it; the view
  // of a controller that follows rotation is laid out for the window's
  // interface orientation (layoutRootView).
  void setRootViewController(std::shared_ptr<UIViewController> controller);

  // The orientation the window is laid out for.
  [[nodiscard]] int interfaceOrientation() const { return orientation_; }

  // Hit testing: a window that ignores it lets touches through.
  [[nodiscard]] virtual bool _ignoresHitTest() const { return false; }
  [[nodiscard]] virtual bool _usesWindowServerHitTesting() const { return false; }

  [[nodiscard]] Dictionary snapshot() const override;

 protected:
  void didMake() override;
  // Fits the root view to the window. A view of a controller that follows
  // rotation takes the interface orientation: landscape swaps its width and
  // height, and it is turned about the window's centre so that its top is
  // where the user holding the device sees the top (+90 degrees, clockwise
  // on the portrait screen, for landscape right; -90 for landscape left; 180
  // upside down).
  void layoutRootView();
  int orientation_ = UIInterfaceOrientationPortrait;

 private:
  double level_ = UIWindowLevelNormal;
  std::shared_ptr<UIWindowScene> scene_;
  std::shared_ptr<UIViewController> root_;
};

class UIAutoRotatingWindow : public UIWindow {
 public:
  static runtime::Class& autoRotatingWindowClass();
  explicit UIAutoRotatingWindow(runtime::Class& cls = autoRotatingWindowClass()) : UIWindow(cls) {}

  // The platform's designated initialiser; attached windows follow the
  // interface orientation of the app (none do here).
  void _initWithFrame(CGRect frame, bool attached);
  // Sets up what every auto-rotating window has (clear, not opaque).
  virtual void commonInit();
  // Lays the window out for an interface orientation: covers the screen,
  // its root view laid out for the orientation (layoutRootView).
  virtual void updateForOrientation(int orientation);

 private:
  bool attached_ = false;
};

class UIWindowScene : public runtime::Instance, public std::enable_shared_from_this<UIWindowScene> {
 public:
  // The runtime class "UIWindowScene", with `_delegate_windowDidBecomeVisible:`
  // (does nothing of its own) and `_safeAreaInsetsForInterfaceOrientation:`
  // (an orientation in, [top, left, bottom, right] out).
  static runtime::Class& sceneClass();
  explicit UIWindowScene(runtime::Class& cls = sceneClass());

  // The insets of a screen-filling window, from the device profile.
  [[nodiscard]] EdgeInsets _safeAreaInsetsForInterfaceOrientation(int orientation) const {
    return profile_.safeAreaInsets(orientation);
  }
  [[nodiscard]] Value value() const;

 private:
  DeviceProfile profile_;
};

class UIViewController : public runtime::Instance {
 public:
  static runtime::Class& controllerClass();
  explicit UIViewController(runtime::Class& cls = controllerClass());

  [[nodiscard]] const std::shared_ptr<UIView>& view() const { return view_; }
  // The controller this one presents, or null.
  [[nodiscard]] const std::shared_ptr<UIViewController>& presentedViewController() const { return presented_; }
  // Presents a controller above this one (or above what this one presents).
  void presentViewController(std::shared_ptr<UIViewController> controller);
  // Dismisses what this controller presents.
  void dismissPresentedViewController() { presented_.reset(); }
  // Whether the controller's view takes touches.
  [[nodiscard]] virtual bool takesTouches() const { return true; }
  // Whether the controller's view follows the interface orientation.
  [[nodiscard]] virtual bool followsRotation() const { return false; }

 private:
  std::shared_ptr<UIView> view_;
  std::shared_ptr<UIViewController> presented_;
};

// The platform's controllers that follow the device's rotation.
class UIApplicationRotationFollowingController : public UIViewController {
 public:
  static runtime::Class& rotationFollowingClass();
  explicit UIApplicationRotationFollowingController(runtime::Class& cls = rotationFollowingClass())
      : UIViewController(cls) {}
  [[nodiscard]] bool followsRotation() const override { return true; }
};

class UIApplicationRotationFollowingControllerNoTouches : public UIApplicationRotationFollowingController {
 public:
  static runtime::Class& noTouchesClass();
  UIApplicationRotationFollowingControllerNoTouches() : UIApplicationRotationFollowingController(noTouchesClass()) {}
  [[nodiscard]] bool takesTouches() const override { return false; }
};

class UIAlertAction {
 public:
  enum class Style { Default = 0, Cancel = 1, Destructive = 2 };
  using Handler = std::function<void(UIAlertAction&)>;

  UIAlertAction(std::string title, Style style, Handler handler)
      : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

  [[nodiscard]] const std::string& title() const { return title_; }
  [[nodiscard]] Style style() const { return style_; }
  // What a tap on the button does: the handler (if any).
  void perform() {
    if (handler_) handler_(*this);
  }

 private:
  std::string title_;
  Style style_;
  Handler handler_;
};

// A one-line text field (of an alert): its text and placeholder.
class UITextField : public UIView {
 public:
  static runtime::Class& textFieldClass();
  UITextField() : UIView(textFieldClass()) {}

  std::string text;
  std::string placeholder;

  [[nodiscard]] Dictionary snapshot() const override;
};

class UIAlertController : public UIViewController {
 public:
  static runtime::Class& alertClass();
  UIAlertController(std::string title, std::string message);

  [[nodiscard]] const std::string& title() const { return title_; }
  [[nodiscard]] const std::string& message() const { return message_; }
  void addAction(std::shared_ptr<UIAlertAction> action) { actions_.push_back(std::move(action)); }
  [[nodiscard]] const std::vector<std::shared_ptr<UIAlertAction>>& actions() const { return actions_; }
  // Adds a text field, set up by the handler, below the message.
  void addTextFieldWithConfigurationHandler(const std::function<void(UITextField&)>& configure);
  [[nodiscard]] const std::vector<std::shared_ptr<UITextField>>& textFields() const { return textFields_; }

  // A tap on the first button with this title: the alert is dismissed from
  // whoever presents it, then the action's handler runs. False when no
  // button has the title.
  bool tapButton(std::string_view title);
  // Set by presentViewController.
  UIViewController* presentingViewController = nullptr;

 private:
  std::string title_;
  std::string message_;
  std::vector<std::shared_ptr<UIAlertAction>> actions_;
  std::vector<std::shared_ptr<UITextField>> textFields_;
};

class UIApplication {
 public:
  // The live windows (shown or hidden) in order of level, lowest first; of
  // equal levels the older first.
  [[nodiscard]] static std::vector<std::shared_ptr<UIWindow>> windows();
  // The alert on screen: the presented alert of the highest visible window
  // that has one, or null.
  [[nodiscard]] static std::shared_ptr<UIAlertController> visibleAlert();
};

}  // namespace znt
