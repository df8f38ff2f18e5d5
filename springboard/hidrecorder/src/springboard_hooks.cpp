#include "springboard_hooks.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "activator_listeners.h"
#include "controller.h"
#include "uikit_alert_host.h"
#include "znt/foundation/notifications.h"
#include "znt/foundation/run_loop.h"
#include "znt/iokit/hid_event.h"
#include "znt/runtime/runtime.h"

namespace znt::hidrecorder {

namespace {

// The controller of this SpringBoard and what it keeps: made on first use,
// kept for the life of the process (hooks and Activator may call it until the
// very end).
struct SpringBoardController {
  UIKitAlertHost alerts{RunLoop::main()};
  Controller controller{ControllerPlatform{MySupervisor::sharedClient(), ProcQueue::sharedClient(), &alerts,
                                           &RunLoop::main()}};
  std::vector<std::unique_ptr<HIDRecorderActivator>> listeners;
  std::vector<std::unique_ptr<NotificationObserver>> observers;
};

SpringBoardController& springBoardController() {
  static auto* const controller = new SpringBoardController();
  return *controller;
}

// The implementations the hooks replaced, one per hook.
enum class Hook { HandleHIDEventWithUIEvent, HandleHIDEvent, AllowIdleSleep, WindowDidBecomeVisible, DidFinishLaunching };

template <Hook hook>
IMP& previous() {
  static IMP implementation;
  return implementation;
}

template <Hook hook>
Value callPrevious(const Value& self, const Array& arguments) {
  return previous<hook>() ? previous<hook>()(self, arguments) : Value();
}

// The HID hooks: the button state machine sees the event, then SpringBoard.
template <Hook hook>
Value handleHIDEvent(const Value& self, const Array& arguments) {
  if (const iokit::HIDEvent* event = arguments.empty() ? nullptr : iokit::hidEventOfObject(arguments[0])) {
    springBoardController().controller.handleButtonEvent(event);
  }
  return callPrevious<hook>(self, arguments);
}

void observe(const char* name, std::function<void()> handler) {
  std::string error;
  auto observer = NotificationObserver::open(RunLoop::main(), name,
                                             [handler = std::move(handler)](const std::string&) { handler(); }, &error);
  if (!observer) {
    std::fprintf(stderr, "libznthidrecorder: cannot observe %s: %s\n", name, error.c_str());
    return;
  }
  springBoardController().observers.push_back(std::move(observer));
}

Value didFinishLaunching(const Value& self, const Array& arguments) {
  Value result = callPrevious<Hook::DidFinishLaunching>(self, arguments);
  // The first settings load. (The ProcQueue client here keeps no local view
  // that would need refreshing first.)
  if (ProcQueue::respondsToRemoteDefaultsChanged()) ProcQueue::sharedClient()->remoteDefaultsChanged();
  Controller& controller = springBoardController().controller;
  observe(kTaskEndNotification, [&controller] { controller.displayLastError(); });
  observe(kDismissHIDAlertNotification, [&controller] {
    if (controller.alertShown()) controller.dismissAlert();
  });
  return result;
}

}  // namespace

bool isSpringBoardExecutable(std::string_view executablePath) { return executablePath == kSpringBoardExecutable; }

bool attachToSpringBoard(std::string_view executablePath) {
  if (!isSpringBoardExecutable(executablePath)) return false;

  // A hook whose class or method this system lacks is simply not installed.
  Class springBoard = objc_getClass("SpringBoard");
  if (springBoard) {
    MSHookMessageEx(springBoard, "__handleHIDEvent:withUIEvent:", handleHIDEvent<Hook::HandleHIDEventWithUIEvent>,
                    &previous<Hook::HandleHIDEventWithUIEvent>());
    MSHookMessageEx(springBoard, "__handleHIDEvent:", handleHIDEvent<Hook::HandleHIDEvent>,
                    &previous<Hook::HandleHIDEvent>());
  }
  if (Class backlight = objc_getClass("SBBacklightController")) {
    MSHookMessageEx(
        backlight, "allowIdleSleep",
        [](const Value& self, const Array& arguments) {
          if (springBoardController().controller.settings().noIdle.load()) return Value();
          return callPrevious<Hook::AllowIdleSleep>(self, arguments);
        },
        &previous<Hook::AllowIdleSleep>());
  }
  if (Class scene = objc_getClass("UIWindowScene")) {
    MSHookMessageEx(
        scene, "_delegate_windowDidBecomeVisible:",
        [](const Value& self, const Array& arguments) {
          Value result = callPrevious<Hook::WindowDidBecomeVisible>(self, arguments);
          springBoardController().alerts.sceneBecameVisible(self);
          return result;
        },
        &previous<Hook::WindowDidBecomeVisible>());
  }
  if (springBoard) {
    MSHookMessageEx(springBoard, "applicationDidFinishLaunching:", didFinishLaunching,
                    &previous<Hook::DidFinishLaunching>());
  }

  // ProcQueue (Notification): the settings reload, on every change of the
  // shared defaults.
  ProcQueue::addRemoteDefaultsChangedMethod(
      [](ProcQueue&) { springBoardController().controller.reloadDefaults(); });

  // The listeners, when Activator is there.
  SpringBoardController& controller = springBoardController();
  controller.listeners = registerListeners(LAActivator::sharedInstance(), controller.controller,
                                           *ProcQueue::sharedClient());
  return true;
}

}  // namespace znt::hidrecorder
