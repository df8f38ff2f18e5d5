// UIKit's screen, as far as the toolkit asks about it.
//
// `UIScreen::mainScreen()` is the built-in screen of the simulated device
// named by ZNT_DEVICE_ROOT. Its size comes from the device profile
// (znt/foundation/device_profile.h: "ScreenWidth" x "ScreenHeight" pixels,
// 750 x 1334 without a profile), read the first time the main screen of that
// device root is asked for: a device's screen does not change size while it
// runs, and reading a file on every touch would cost more than the touch. A
// test that wants another size gives its case a fresh device root with its
// own profile (or calls `forgetScreens()` after rewriting the profile).

#pragma once

#include "znt/uikit/geometry.h"

namespace znt {

class UIScreen {
 public:
  // The main screen of the current device root. The reference stays valid
  // for the life of the process.
  [[nodiscard]] static const UIScreen& mainScreen();

  // The native screen rectangle in pixels, portrait with the home button at
  // the bottom, at origin (0, 0) whatever the interface orientation.
  [[nodiscard]] CGRect _unjailedReferenceBoundsInPixels() const { return referenceBoundsInPixels_; }

  // The screen in points, portrait, at origin (0, 0).
  [[nodiscard]] CGRect bounds() const {
    return CGRect{{0, 0}, {referenceBoundsInPixels_.size.width / scale_, referenceBoundsInPixels_.size.height / scale_}};
  }

  // Points per pixel ratio, from the same profile.
  [[nodiscard]] double scale() const { return scale_; }

  // Test control: the next mainScreen() reads the device profile again.
  static void forgetScreens();

 private:
  UIScreen(CGRect referenceBoundsInPixels, double scale)
      : referenceBoundsInPixels_(referenceBoundsInPixels), scale_(scale) {}

  CGRect referenceBoundsInPixels_;
  double scale_;
};

}  // namespace znt
