#include "pass_window.h"

namespace znt::debugwindow {

runtime::Class& PassWindow::passWindowClass() {
  static runtime::Class& cls = [] () -> runtime::Class& {
    auto& pass = runtime::registerClass("PassWindow", &UIAutoRotatingWindow::autoRotatingWindowClass());
    pass.addClassMethod("_isSystemWindow", [](const Value&, const Array&) { return Value(_isSystemWindow()); });
    return pass;
  }();
  return cls;
}

std::shared_ptr<PassWindow> PassWindow::make(int orientation) {
  auto window = UIView::make<PassWindow>();
  window->_initWithFrame(CGRect{}, false);
  window->commonInit();
  window->setupOrientation(orientation);
  return window;
}

}  // namespace znt::debugwindow
