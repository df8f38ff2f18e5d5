// The browser view's web server: the page, the screen as a stream of
// snapshots, and the page's hands on the device.
//
//   GET  /, /view.css, /view.js   the page (built into the program)
//   GET  /events?key=KEY          server-sent events: "device" once (the screen's
//                                 size in points), then "screen" whenever the
//                                 snapshot changes ({"snapshot": ...} or
//                                 {"error": "..."} while SpringBoard is away)
//   POST /hid                     {"events": [{"at": MS, "event": {...}}, ...]}:
//                                 HID events in the JSON of hid_json.h, posted in
//                                 order on the hid channel; "at" is the page's
//                                 clock in milliseconds, so the events keep
//                                 the spacing the person gave them
//   POST /alert/tap               {"title": "..."}: taps that button of the alert
//
// Who may use it: the key is made anew for every run and is known only from
// the URL that `zntsim view` prints (the page reads it from the URL's
// fragment, which the browser never sends), so neither another user of the
// machine nor a web page can watch or drive the device without it. The
// stream takes it as a parameter (an EventSource sends no headers); the two
// POSTs take it in the header X-Zentara-Key and must also come from the
// page's own origin (their Origin header names the host they are sent to),
// which a page of another site cannot forge. On a loopback address, a request
// must name the server by a loopback name (its Host header), which turns away
// a site that rebinds its own name to 127.0.0.1.

#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace znt::sim::view {

struct ListenAddress {
  std::string host = "127.0.0.1";
  int port = 8730;  // 0: any free port

  // True for 127.0.0.0/8, ::1 and "localhost".
  [[nodiscard]] bool isLoopback() const;
};

// Reads "HOST:PORT" ("127.0.0.1:8730", "[::1]:0", "localhost:9000") into
// address; false with the reason in error when it is not one.
[[nodiscard]] bool parseListenAddress(const std::string& text, ListenAddress& address, std::string& error);

class ViewServer {
 public:
  // Binds the address; null with the reason in error when it cannot.
  [[nodiscard]] static std::unique_ptr<ViewServer> bind(const ListenAddress& address, std::string& error);
  ~ViewServer();
  ViewServer(const ViewServer&) = delete;
  ViewServer& operator=(const ViewServer&) = delete;

  // The port it listens on (the one chosen when asked for 0).
  [[nodiscard]] int port() const;
  // The page's address with the run's key: what a person opens.
  [[nodiscard]] std::string url() const;

  // Serves until stop(); false when serving failed.
  bool run();
  // True once run() serves (and until it returns).
  [[nodiscard]] bool serving() const;
  // Ends run(), from any thread, once serving() is true: open streams end,
  // requests in progress finish. Before that it ends nothing.
  void stop();

 private:
  struct State;
  explicit ViewServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace znt::sim::view
