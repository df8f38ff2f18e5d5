// The screen snapshot: the UIKit model's state as one JSON-ready value tree.
//
// It is the contract between the model, `zntsim screen` and a browser view:
// keys are only ever added, never renamed or removed.
//
//   {"bar": {"visible": bool, "text": str, "background": "#rrggbbaa" | null,
//            "runs": [{"text", "color", "background", "bold", "underline": 0|1|2, "size"}]},
//    "touches": [{"index": int, "visible": bool, "center": [x, y], "color": "#rrggbbaa"}],
//    "statusBar": {"overrides": [int, ...]},
//    "toasts": [{"orientation": int, "text": str, "position": str, "center": [x, y],
//                "size": [w, h], "duration": num | null, "phase": "in" | "shown" | "out" | null}],
//    "activity": bool,
//    "alert": null | {"title", "message", "buttons": [{"title", "style": "cancel" | "default" | "destructive"}],
//                     "textFields": [{"text", "placeholder"}]},
//    "webViews": [{"id": int, "visible": bool, "frame": [x, y, w, h], "level": num, "alpha": num,
//                  "viewAlpha": num, "cornerRadius": num, "rotation": radians, "takesTouches": bool,
//                  "draggable": bool, "html": str, "baseURL": str | null, "opaque": bool,
//                  "animation": null | {"duration": s, "curve": "default" | "linear" | "easeIn" | "easeOut" | "easeInEaseOut"}}],
//    "idleSleepAllowed": bool,
//    "windows": [every live window, lowest level first, with its view tree]}
//
// Colours are lower-case "#rrggbbaa"; coordinates are points on the screen
// (portrait, origin top left; rotation is not applied to frames, only to a
// toast's "center").
//
// The overlay marks its views with identifiers so the snapshot finds them:
//
//   kLoggingBarIdentifier       the logging bar's label. "bar" shows its text,
//                               runs and background; "visible" is whether it is
//                               on screen (neither it nor its window hidden).
//                               Without such a label "bar" is {"visible": false,
//                               "text": "", "background": null, "runs": []}.
//   kTouchIndicatorIdentifier   a touch dot; its tag is the touch index, its
//                               background colour the dot's colour.
//   kToastIdentifier            a toast: a label, or a view holding one (the
//                               first label found is the text); userInfo
//                               "position" names its position ("top",
//                               "center", "bottom"...); the orientation is its
//                               window's. Listed while on screen. "center"
//                               is where the user sees it, rotated views
//                               turned; "size" is the toast's own, unturned;
//                               userInfo "duration" (seconds) and "phase" (of
//                               its fades) are shown when it has them.
//   kActivityIndicatorIdentifier  an activity indicator; "activity" is true
//                               while one is on screen.
//   kWebViewIdentifier          a web view; its tag is the web view's id; the
//                               frame is the view's on the screen, "level",
//                               "alpha", "cornerRadius", "rotation",
//                               "takesTouches" (hit testing and user
//                               interaction), "draggable" (an enabled gesture
//                               recogniser) are its window's; "viewAlpha" is
//                               its own; "html", "baseURL", "opaque" come from
//                               the view's snapshot when it has them;
//                               "animation" is the last animation of the
//                               window, or else of the view.
//
// "idleSleepAllowed" is not the model's: the host passes it in.

#pragma once

#include "znt/foundation/value.h"

namespace znt {

inline constexpr char kLoggingBarIdentifier[] = "ZNTLoggingBar";
inline constexpr char kTouchIndicatorIdentifier[] = "ZNTTouchIndicator";
inline constexpr char kToastIdentifier[] = "ZNTToast";
inline constexpr char kActivityIndicatorIdentifier[] = "ZNTActivityIndicator";
inline constexpr char kWebViewIdentifier[] = "ZNTWebView";

// The snapshot of the model as it is now. Main thread only.
[[nodiscard]] Value screenSnapshot(bool idleSleepAllowed);

}  // namespace znt
