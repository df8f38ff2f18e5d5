#include "znt/uikit/ui_window.h"

#include <algorithm>
#include <cstdint>

#include "znt/uikit/ui_screen.h"

namespace znt {

namespace {

// The live windows, in the order they were made. Only watched: whoever made
// a window keeps it alive.
std::vector<std::weak_ptr<UIWindow>>& windowList() {
  static auto* list = new std::vector<std::weak_ptr<UIWindow>>();  // never destroyed: windows may outlive exit
  return *list;
}

Value arrayOfInsets(const EdgeInsets& insets) { return Array{insets.top, insets.left, insets.bottom, insets.right}; }

}  // namespace

// ---- windows

runtime::Class& UIWindow::windowClass() {
  static runtime::Class& cls = runtime::registerClass("UIWindow", &UIView::viewClass());
  return cls;
}

UIWindow::UIWindow(runtime::Class& cls) : UIView(cls) { UIView::setHidden(true); }

void UIWindow::didMake() {
  auto& list = windowList();
  std::erase_if(list, [](const auto& w) { return w.expired(); });
  list.push_back(std::static_pointer_cast<UIWindow>(shared_from_this()));
}

void UIWindow::setHidden(bool hidden) {
  const bool appears = isHidden() && !hidden;
  UIView::setHidden(hidden);
  if (appears && scene_) {
    const Value window{std::shared_ptr<const Object>(shared_from_this())};
    (void)runtime::sendMessage(scene_->value(), "_delegate_windowDidBecomeVisible:", {window});
  }
}

void UIWindow::setWindowScene(std::shared_ptr<UIWindowScene> scene) { scene_ = std::move(scene); }

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
  if (root_ && root_->view()) root_->view()->removeFromSuperview();
  root_ = std::move(controller);
  if (root_ && root_->view()) {
    layoutRootView();
    addSubview(root_->view());
  }
}

void UIWindow::setFrame(CGRect frame) {
  const CGSize old = this->frame().size;
  UIView::setFrame(frame);
  // A move leaves the root view where it is, in the window's coordinates.
  if (frame.size != old) layoutRootView();
}

void UIWindow::layoutRootView() {
  if (!root_ || !root_->view()) return;
  UIView& view = *root_->view();
  const CGSize size = bounds().size;
  if (!root_->followsRotation()) {
    view.setFrame(bounds());
    return;
  }
  const bool landscape = orientation_ == UIInterfaceOrientationLandscapeLeft ||
                         orientation_ == UIInterfaceOrientationLandscapeRight;
  const CGSize turned = landscape ? CGSize{size.height, size.width} : size;
  view.setFrame(CGRect{{(size.width - turned.width) / 2, (size.height - turned.height) / 2}, turned});
  constexpr double kQuarter = 1.5707963267948966;
  switch (orientation_) {
    case UIInterfaceOrientationLandscapeRight: view.setRotation(kQuarter); break;
    case UIInterfaceOrientationLandscapeLeft: view.setRotation(-kQuarter); break;
    case UIInterfaceOrientationPortraitUpsideDown: view.setRotation(2 * kQuarter); break;
    default: view.setRotation(0); break;
  }
}

Dictionary UIWindow::snapshot() const {
  Dictionary out = UIView::snapshot();
  out.set("level", level_);
  out.set("orientation", orientation_);
  out.set("scene", scene_ ? Value(scene_->objectClass().name()) : Value::null());
  out.set("rootViewController", root_ ? Value(root_->objectClass().name()) : Value::null());
  out.set("ignoresHitTest", _ignoresHitTest());
  out.set("usesWindowServerHitTesting", _usesWindowServerHitTesting());
  return out;
}

runtime::Class& UIAutoRotatingWindow::autoRotatingWindowClass() {
  static runtime::Class& cls = runtime::registerClass("UIAutoRotatingWindow", &UIWindow::windowClass());
  return cls;
}

void UIAutoRotatingWindow::_initWithFrame(CGRect frame, bool attached) {
  attached_ = attached;
  setFrame(frame);
}

void UIAutoRotatingWindow::commonInit() {
  setBackgroundColor(std::nullopt);
  setWindowLevel(UIWindowLevelNormal);
}

void UIAutoRotatingWindow::updateForOrientation(int orientation) {
  orientation_ = orientation;
  // The root view is laid out once, for the new orientation, whether or not
  // the size changes.
  UIView::setFrame(UIScreen::mainScreen().bounds());
  layoutRootView();
}

// ---- scenes

runtime::Class& UIWindowScene::sceneClass() {
  static runtime::Class& cls = [] () -> runtime::Class& {
    auto& scene = runtime::registerClass("UIWindowScene");
    scene.addMethod("_delegate_windowDidBecomeVisible:", [](const Value&, const Array&) { return Value(); });
    scene.addMethod("_safeAreaInsetsForInterfaceOrientation:", [](const Value& self, const Array& args) {
      const auto* me = runtime::instanceCast<UIWindowScene>(self);
      const Number* orientation = args.empty() ? nullptr : args[0].asNumber();
      if (!me || !orientation) return Value();
      return arrayOfInsets(me->_safeAreaInsetsForInterfaceOrientation(static_cast<int>(orientation->toInt64())));
    });
    return scene;
  }();
  return cls;
}

UIWindowScene::UIWindowScene(runtime::Class& cls) : Instance(cls), profile_(DeviceProfile::load()) {}

Value UIWindowScene::value() const { return Value(std::shared_ptr<const Object>(shared_from_this())); }

// ---- controllers

runtime::Class& UIViewController::controllerClass() {
  static runtime::Class& cls = runtime::registerClass("UIViewController");
  return cls;
}

UIViewController::UIViewController(runtime::Class& cls) : Instance(cls), view_(UIView::make<UIView>()) {}

void UIViewController::presentViewController(std::shared_ptr<UIViewController> controller) {
  if (!controller) return;
  if (presented_) {
    presented_->presentViewController(std::move(controller));
    return;
  }
  if (auto* alert = dynamic_cast<UIAlertController*>(controller.get())) alert->presentingViewController = this;
  presented_ = std::move(controller);
}

runtime::Class& UIApplicationRotationFollowingController::rotationFollowingClass() {
  static runtime::Class& cls =
      runtime::registerClass("UIApplicationRotationFollowingController", &UIViewController::controllerClass());
  return cls;
}

runtime::Class& UIApplicationRotationFollowingControllerNoTouches::noTouchesClass() {
  static runtime::Class& cls = runtime::registerClass(
      "UIApplicationRotationFollowingControllerNoTouches",
      &UIApplicationRotationFollowingController::rotationFollowingClass());
  return cls;
}

runtime::Class& UIAlertController::alertClass() {
  static runtime::Class& cls = runtime::registerClass("UIAlertController", &UIViewController::controllerClass());
  return cls;
}

UIAlertController::UIAlertController(std::string title, std::string message)
    : UIViewController(alertClass()), title_(std::move(title)), message_(std::move(message)) {}

runtime::Class& UITextField::textFieldClass() {
  static runtime::Class& cls = runtime::registerClass("UITextField", &UIView::viewClass());
  return cls;
}

Dictionary UITextField::snapshot() const {
  Dictionary out = UIView::snapshot();
  out.set("text", text);
  out.set("placeholder", placeholder);
  return out;
}

void UIAlertController::addTextFieldWithConfigurationHandler(const std::function<void(UITextField&)>& configure) {
  auto field = UIView::make<UITextField>();
  if (configure) configure(*field);
  textFields_.push_back(std::move(field));
}

bool UIAlertController::tapButton(std::string_view title) {
  auto it = std::find_if(actions_.begin(), actions_.end(), [&](const auto& a) { return a->title() == title; });
  if (it == actions_.end()) return false;
  const auto action = *it;  // the dismissal below may drop this alert
  if (UIViewController* presenting = presentingViewController) {
    presentingViewController = nullptr;
    presenting->dismissPresentedViewController();
  }
  action->perform();
  return true;
}

// ---- the application's windows

std::vector<std::shared_ptr<UIWindow>> UIApplication::windows() {
  std::vector<std::shared_ptr<UIWindow>> out;
  for (const auto& weak : windowList()) {
    if (auto window = weak.lock()) out.push_back(std::move(window));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a->windowLevel() < b->windowLevel(); });
  return out;
}

std::shared_ptr<UIAlertController> UIApplication::visibleAlert() {
  const auto all = windows();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if ((*it)->isHidden() || !(*it)->rootViewController()) continue;
    std::shared_ptr<UIViewController> top = (*it)->rootViewController();
    while (top->presentedViewController()) top = top->presentedViewController();
    if (auto alert = std::dynamic_pointer_cast<UIAlertController>(top)) return alert;
  }
  return nullptr;
}

}  // namespace znt
