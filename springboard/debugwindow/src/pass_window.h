// PassWindow: the window class of every overlay window.
//
// A subclass of the platform's private auto-rotating window. It is a system
// window, and unless it hosts an interactive web view it ignores hit tests,
// so every touch passes through to what lies below. It is laid out once for
// the orientation it is set up with and ignores later interface rotations.
//
// Every overlay window is made the same way (make()): `_initWithFrame:attached:`
// with the zero rectangle and attached false, then `commonInit`, then
// `setupOrientation:`. The runtime knows the class as "PassWindow", a
// subclass of "UIAutoRotatingWindow", with the class method `_isSystemWindow`.
#pragma once

#include <memory>

#include "znt/uikit/ui_window.h"

namespace znt::debugwindow {

class PassWindow : public UIAutoRotatingWindow {
 public:
  static runtime::Class& passWindowClass();
  PassWindow() : UIAutoRotatingWindow(passWindowClass()) {}

  // A window set up for the interface orientation, made as described above.
  [[nodiscard]] static std::shared_ptr<PassWindow> make(int orientation);

  [[nodiscard]] static bool _isSystemWindow() { return true; }

  // The window hosts an interactive web view.
  bool wkUsesHitTest = false;
  // Drag anchor of a web-view window.
  CGPoint lastPoint;

  [[nodiscard]] bool _ignoresHitTest() const override { return !wkUsesHitTest; }
  [[nodiscard]] bool _usesWindowServerHitTesting() const override { return wkUsesHitTest; }

  // Hands the orientation once to the base class's layout.
  void setupOrientation(int orientation) { UIAutoRotatingWindow::updateForOrientation(orientation); }
  // Later rotations leave the window as it was set up.
  void updateForOrientation(int) override {}
};

}  // namespace znt::debugwindow
