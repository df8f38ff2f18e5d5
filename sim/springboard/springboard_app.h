// The classes of the simulated SpringBoard that the injected libraries hook
// or look up, and the app's own state.
//
//   UIApplication          +sharedApplication: the SpringBoard instance;
//                          -openURL:options:completionHandler: notes the URL
//                          (the snapshot's "openedURLs") and runs the
//                          completion block on the main queue afterwards
//   SpringBoard            -applicationDidFinishLaunching: makes the SpringBoard
//                          window scene and the home screen window in it
//                          (showHomeScreen() shows it once launching is over);
//                          -__handleHIDEvent: and -__handleHIDEvent:withUIEvent:
//                          count the event (the host hands every HID event of
//                          the hid channel to -__handleHIDEvent:, on the main
//                          thread)
//   SBWindowScene          SpringBoard's window scene (a UIWindowScene)
//   SBBacklightController  +sharedInstance; -allowIdleSleep lets the device
//                          sleep when idle; -screenIsDim. Once a second while
//                          no HID event came for the profile's idle time, the
//                          host asks -allowIdleSleep through the runtime (so a
//                          hook that keeps the device awake, by not calling
//                          the original, is seen); the snapshot's
//                          "idleSleepAllowed" says whether the last request
//                          got through (true before the first one)
//
// Everything runs on the main thread.

#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "znt/iokit/hid_event.h"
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
  // Every URL handed to -openURL:options:completionHandler:, oldest first.
  std::vector<std::string> openedURLs;
};

class BacklightController : public runtime::Instance {
 public:
  using Instance::Instance;

  bool screenDim = false;
  // Set by the original -allowIdleSleep.
  bool idleSleepAllowed = false;
  // Whether the last request to allow idle sleep got through.
  bool lastRequestAllowed = true;
  // When the last HID event came (or SpringBoard started).
  std::chrono::steady_clock::time_point lastHIDEvent = std::chrono::steady_clock::now();
};

// Registers the classes above and UIKit's (before the tweaks load, as the
// platform's loader registers a program's classes before its libraries run).
void registerSpringBoardClasses();

// Shows the home screen window in SpringBoard's scene. The host calls it once
// -applicationDidFinishLaunching: has returned, as SpringBoard presents its
// first screen after launching: the scene then tells of the window
// (`_delegate_windowDidBecomeVisible:`), and libraries that adopt the scene
// find their own windows made by then.
void showHomeScreen();

// The one SpringBoard instance and backlight controller, as values.
[[nodiscard]] const Value& sharedApplication();
[[nodiscard]] const Value& sharedBacklightController();

// Notes that a HID event came: the device is not idle.
void noteHIDEvent();

// Shows the touches of a HID event as SpringBoard receives them: for a hand
// event of the built-in screen, each finger child is reported to the overlay
// (the shared server of "GeneratedDebugWindow", when the overlay is loaded)
// with -updateDebugIndicatorForTouch:withPointInWindowCoordinates:isTouching:
// and its fractions of the screen (znt/iokit/digitizer_hand.h). Finger n, as
// the touch module numbers them from 1 to 30, is dot n - 1; other indexes
// have no dot. The overlay draws them only while "touchIndicatorEnabled" is
// on. Other events are not touches.
void reportTouches(const iokit::HIDEvent& event);

// Asks -allowIdleSleep through the runtime when no HID event came for the
// idle time (the backlight controller's once-a-second check).
void requestIdleSleepIfIdle(std::chrono::steady_clock::duration idleTime);

// Taps the button with this title on the alert on screen; the reason in error
// when there is no alert or no such button.
bool tapAlertButton(const std::string& title, std::string* error);

// The screen snapshot with SpringBoard's own keys added ("hidEventsHandled",
// "screenDim", "openedURLs").
[[nodiscard]] Value springBoardSnapshot();

}  // namespace znt::springboard
