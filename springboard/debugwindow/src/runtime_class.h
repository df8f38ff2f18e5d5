// GeneratedDebugWindow as the runtime sees it, and the hooks in SpringBoard.
//
// Product code in other processes (the lua host's sys.toast, webview.*)
// never links this library: it looks up the class "GeneratedDebugWindow"
// through the runtime, asks it for `sharedClient` and sends the public forms
// by selector, with value-tree arguments:
//
//   +messagingCenterName  +sharedClient  +sharedServer
//   +sharedGeneratedDebugWindowWithRole:  +localizedString:
//   -role  -runAsClient
//   -makeToast:duration:position:orientation:  -hideToasts  -showToastActivity  -hideToastActivity
//   -setLogBarColorInHexString:
//   -updateDebugIndicatorForTouch:withPointInWindowCoordinates:isTouching:   (point as [x, y])
//   -showWebViewWithAttributes:  -hideWebViewWithIdentifier:  -destroyWebViewWithIdentifier:
//   -destroyAllWebViews   (these four answer whether the client could send)
//   -evalJavaScript:inWebViewWithIdentifier:  -frameInfoOfWebViewWithIdentifier:
//                         (the reply dictionary, or null when the send failed)
//
// In SpringBoard the service object is also the web views' UI delegate and
// the target of their drag gestures (web_views.h):
//
//   -webView:runJavaScriptAlertPanelWithMessage:initiatedByFrame:completionHandler:
//   -webView:runJavaScriptConfirmPanelWithMessage:initiatedByFrame:completionHandler:
//   -webView:runJavaScriptTextInputPanelWithPrompt:defaultText:initiatedByFrame:completionHandler:
//   -handleWebViewPanGesture:
//
// It also adds `+znte_colorWithHex:` to the runtime's "UIColor": a hex text in,
// the colour as [red, green, blue, alpha] (0 to 1) out, or null (color.h).
#pragma once

#include "znt/foundation/value.h"

namespace znt::debugwindow {

class GeneratedDebugWindow;

// The service object as the runtime sees it (one instance per object);
// null for null.
[[nodiscard]] Value serviceObjectValue(GeneratedDebugWindow* object);

// Registers the class and its methods, and the colour method; calling it
// again changes nothing.
void registerGeneratedDebugWindowClass();

// In SpringBoard: holds the host's launch readiness and hooks
// -[SpringBoard applicationDidFinishLaunching:] so that, after SpringBoard's
// own work, the shared server starts (channel, bar, preferences, reload
// notification) and the hold is released; and hooks
// -[UIWindowScene _delegate_windowDidBecomeVisible:] so that, after the
// scene's own work, the shared server adopts the scene. False when either
// method is missing (the launch hold is then released at once).
bool installSpringBoardHooks();

}  // namespace znt::debugwindow
