// SpringBoard's side of screen_protocol.h: the socket that answers requests,
// served on the main run loop (so answers read the UIKit model on the main
// thread, between other callbacks).

#pragma once

#include <functional>
#include <memory>
#include <string>

#include "znt/foundation/run_loop.h"
#include "znt/foundation/value.h"

namespace znt::springboard {

class ScreenServer {
 public:
  using Handler = std::function<Value(const Value& request)>;

  // Binds and listens on the device's socket, replacing a stale one; null
  // (with the reason in error) when it cannot.
  [[nodiscard]] static std::unique_ptr<ScreenServer> open(RunLoop& loop, Handler handler, std::string* error);
  // Stops listening and removes the socket file.
  ~ScreenServer();
  ScreenServer(const ScreenServer&) = delete;
  ScreenServer& operator=(const ScreenServer&) = delete;

 private:
  ScreenServer() = default;
  void acceptAll();
  void serve(int connection);

  int fd_ = -1;
  std::string hostPath_;
  Handler handler_;
  std::unique_ptr<ReadableSource> source_;
};

}  // namespace znt::springboard
