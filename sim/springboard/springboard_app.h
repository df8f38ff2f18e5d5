// The classes of the simulated SpringBoard that the injected libraries hook
// or look up, and the app's own state.
//
//   UIApplication          +sharedApplication: the SpringBoard instance
//   SpringBoard            -applicationDidFinishLaunching: makes the SpringBoard
//                          window scene and shows the home screen window in it;
//                          -__handleHIDEvent: and -__handleHIDEvent:withUIEvent:
//                          count the event (the host hands every HID event of
//                          the hid channel to -__handleHIDEvent:, on the main
//                          thread)
//   SBWindowScene          SpringBoard's window scene (a UIWindowScene)
//   SBBacklightController  +sharedInstance; -allowIdleSleep lets the device
//                          sleep when idle; -screenIsDim
//
// Everything runs on the main thread.

#pragma once

#include <cstdint>
#include <memory>

#include "znt/runtime/runtime.h"
#include "znt/uikit/ui_window.h"

namespace znt::springboard {

class SpringBoardApp : public runtime::Instance {
 public:
  using Instance::Instance;

  std::shared_ptr<UIWindowScene> scene;
  std::shared_ptr<UIWindow> homeScreen;
  std::uint64_t hidEventsHandled = 0;
  bool launched = false;
};

class BacklightController : public runtime::Instance {
 public:
  using Instance::Instance;

  bool screenDim = false;
  // Set by the original -allowIdleSleep.
  bool idleSleepAllowed = false;
};

// Registers the classes above and UIKit's (before the tweaks load, as the
// platform's loader registers a program's classes before its libraries run).
void registerSpringBoardClasses();

// The one SpringBoard instance and backlight controller, as values.
[[nodiscard]] const Value& sharedApplication();
[[nodiscard]] const Value& sharedBacklightController();

// Whether idle sleep is allowed now: asks -allowIdleSleep through the
// runtime, so a hook that keeps the device awake (by not calling the
// original) shows as false.
[[nodiscard]] bool idleSleepAllowedNow();

// The screen snapshot with SpringBoard's own keys added ("hidEventsHandled",
// "screenDim").
[[nodiscard]] Value springBoardSnapshot();

}  // namespace znt::springboard
