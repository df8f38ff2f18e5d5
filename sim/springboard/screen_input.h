// What a person does on SpringBoard's screen beyond tapping alert buttons:
// typing into an alert's text field and dragging a web view with a finger.
// Main thread (answers of the screen socket).
#pragma once

#include <cstdint>
#include <string>

#include "znt/uikit/geometry.h"

namespace znt::springboard {

// Replaces the text of the first text field of the alert on screen; the
// reason in error when there is no alert or it has no text field.
bool typeIntoAlert(const std::string& text, std::string* error);

// A finger on web view `id`'s window: it lands at `from` and lifts at `to`
// (both in the window's coordinates as it is when the finger lands), moving
// in `steps` equal steps. The window's pan gesture is played: began at
// `from`, changed at each step, ended at `to`; the finger's locations go to
// the gesture in screen points, so a window that follows the finger sees it
// where it grabbed. Refused, with the reason in error, when no window holds
// that web view, the window is hidden or takes no touches, `from` is outside
// it, or its gesture is off (the web view cannot be dragged). On success
// `frame` is the window's frame afterwards.
bool dragWebView(std::int64_t id, CGPoint from, CGPoint to, int steps, CGRect* frame, std::string* error);

}  // namespace znt::springboard
