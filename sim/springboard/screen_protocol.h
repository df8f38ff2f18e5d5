// How programs of the device talk to the running SpringBoard.
//
// SpringBoard listens on the Unix stream socket kScreenSocketPath of the
// device (mode 0600) from the moment it has finished launching (its own launch
// done and every readiness hold of its injected libraries released) until it
// exits; the socket answering is what "SpringBoard is ready" means.
//
// One request per connection: the client writes one JSON object and a line
// feed, SpringBoard answers with one JSON object and a line feed and closes.
//
//   {"request": "ping"}                     {"ready": true, "pid": N}
//   {"request": "snapshot"}                 the screen snapshot (screen_snapshot.h)
//   {"request": "setScreenDim", "dim": b}   {"dim": b}: what SBBacklightController's
//                                           `screenIsDim` answers from now on
//   {"request": "tapAlertButton", "title": t}
//                                           {"tapped": t} once the button's
//                                           handler has run; {"error": ...} when
//                                           no alert is on screen or it has no
//                                           button titled t
//   {"request": "typeAlertText", "text": t} {"typed": t}: the first text field of
//                                           the alert on screen holds t; {"error"}
//                                           when there is none
//   {"request": "dragWebView", "id": N, "from": [x, y], "to": [x, y], "steps": S}
//                                           {"dragged": N, "frame": [x, y, w, h]}
//                                           once a finger has dragged web view N's
//                                           window (screen_input.h); {"error"}
//                                           when it cannot
//
// Anything else gets {"error": "..."}. A request larger than kMaxRequestSize,
// or not sent within a second, is dropped with the connection.

#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "znt/foundation/value.h"

namespace znt::springboard {

inline constexpr char kScreenSocketPath[] = "/var/run/SpringBoard/screen.sock";
inline constexpr std::size_t kMaxRequestSize = 64 * 1024;

// Sends a request to the device's SpringBoard and returns its answer; nullopt
// (with the reason in error) when nothing listens or the exchange fails.
[[nodiscard]] std::optional<Value> requestSpringBoard(const Value& request, std::string* error = nullptr);
// The same exchange, with the answer as SpringBoard wrote it (one line of
// compact JSON, without its line feed), for callers that pass it on.
[[nodiscard]] std::optional<std::string> requestSpringBoardText(const Value& request, std::string* error = nullptr);

}  // namespace znt::springboard
