// How the controller attaches itself to SpringBoard.
//
// In SpringBoard (and nowhere else) the library hooks:
//
//   SpringBoard             -__handleHIDEvent:withUIEvent:, -__handleHIDEvent:
//                           every event goes to the button state machine first,
//                           then on to SpringBoard, unchanged
//   SBBacklightController   -allowIdleSleep: not passed on while "no_idle" is set
//   UIWindowScene           -_delegate_windowDidBecomeVisible:: SpringBoard's
//                           scenes become the alerts' scene (16.0 and later)
//   SpringBoard             -applicationDidFinishLaunching:: after SpringBoard's
//                           own launch, the first settings load and the
//                           handlers of ".task.end" (the last error) and
//                           ".dismissal.hid.alert"
//
// adds ProcQueue's remoteDefaultsChanged (the settings reload), and registers
// the Activator listeners when Activator is installed.
//
// The replaced implementations live in function-local statics: a library's
// load-time initialiser may run before the dynamic initialisers of its other
// files, so no hook may rely on a namespace-scope object being constructed.
#pragma once

#include <string_view>

namespace znt::hidrecorder {

inline constexpr char kSpringBoardExecutable[] = "/System/Library/CoreServices/SpringBoard.app/SpringBoard";

// Whether the executable path (as seen on the device) is SpringBoard's.
[[nodiscard]] bool isSpringBoardExecutable(std::string_view executablePath);

// Installs everything above when the process is SpringBoard; returns whether
// it did.
bool attachToSpringBoard(std::string_view executablePath);

}  // namespace znt::hidrecorder
