// Signals acted on in the order they arrived, on a run loop.
//
// The handler of each signal only writes the signal's number, one byte, to a
// pipe; the run loop reads the pipe and calls back once per number, in the
// order written. So SIGUSR1, SIGUSR2, SIGUSR1 arriving while the loop is busy
// with something else are acted on as pause, resume, pause, and the recording
// ends paused as it should. (Asio's signal set hands out the signals pending
// at one time lowest number first: USR1, USR1, USR2, which would resume the
// recording while an alert is still up.) A signal sent again while the kernel
// still holds it pending merges with it, here as anywhere.
//
// The handlers and the pipe stay for the life of the process, after the queue
// is gone: a signal that comes once the program is finishing (after its last
// callback, while it writes its tail and removes its channel sockets) is
// written to the pipe and never acted on, instead of taking its default action
// and killing the program half-way with a status of 128 + n.
//
// Which threads take the signals is the caller's business: block them before
// any thread is made, and unblock them in the loop's thread once the queue
// exists, so that a signal that comes during start-up waits for the loop.

#pragma once

#include <functional>
#include <initializer_list>
#include <memory>

#include "znt/foundation/run_loop.h"

namespace znt::recorder {

class SignalQueue {
 public:
  using Callback = std::function<void(int signal)>;

  // Installs the handlers (signal numbers 1 to 255); throws std::system_error
  // when the pipe or a handler cannot be made.
  SignalQueue(RunLoop& loop, std::initializer_list<int> signals, Callback callback);
  // Stops calling back. The handlers stay (see above).
  ~SignalQueue();
  SignalQueue(const SignalQueue&) = delete;
  SignalQueue& operator=(const SignalQueue&) = delete;

 private:
  void drain();

  Callback callback_;
  std::unique_ptr<ReadableSource> source_;
};

}  // namespace znt::recorder
