// Run loops: the event loops that threads of the platform run, on Asio.
//
// A `RunLoop` is one Asio io_context that one thread runs at a time. Work
// reaches it as posted functions, timers, signals and readable descriptors,
// and every callback runs on the thread that runs the loop, one after the
// other: a callback is never interrupted by another callback of the same loop.
//
//   RunLoop::main()      the process's main run loop (the main thread runs it)
//   post / performSync   hand work to a loop from any thread
//   Timer                a one-shot or repeating timer on a loop
//   SignalSource         POSIX signals delivered on a loop, never in the
//                        asynchronous signal context
//   ReadableSource       a callback whenever a descriptor becomes readable
//
// Sources stop when destroyed; destroy them on the loop's thread (or while the
// loop is not running). A loop has one mode, the default mode: the mode names
// that platform calls take are accepted and carry no meaning here.
//
// Objects made "once for the life of the process" (RunLoop::main(), the main
// dispatch queue) are never destroyed, so that nothing tears them down while
// another thread or an exit path still uses them.

#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <thread>

namespace asio {
class io_context;
}

namespace znt {

class RunLoop {
 public:
  // The default mode's name, for calls that name a mode.
  static constexpr std::string_view kDefaultMode = "kCFRunLoopDefaultMode";

  RunLoop();
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // The main run loop: made on first use, never destroyed.
  [[nodiscard]] static RunLoop& main();

  // Runs callbacks until stop() is called. Returns at once if stop() came
  // first (the stop is used up), so a stop posted before run() is not lost.
  void run();
  // Runs callbacks until stop() or until the time is up; true when stopped.
  bool runFor(std::chrono::steady_clock::duration limit);

  // How runOneFor() came back.
  enum class RunResult { HandledSource, TimedOut, Stopped };
  // Runs at most one callback, waiting up to `limit` for one: the platform's
  // run of a loop in its default mode that returns after a source was
  // handled. It may be called from inside a callback of the same loop (a
  // nested run, as a wait that keeps the loop serving does). Such a nested
  // run serves what other threads, timers and sources hand the loop; work
  // that the surrounding callback posted itself runs once that callback has
  // returned. Stopped, without running anything, while a stop() is pending:
  // the stop is left for the outermost run() to take.
  RunResult runOneFor(std::chrono::steady_clock::duration limit);
  // Makes run() / runFor() return after the current callback. Any thread.
  void stop();

  // Runs fn on the loop's thread, later. Any thread.
  void post(std::function<void()> fn);
  // Runs fn on the loop's thread and waits for it. Called on the loop's own
  // thread while it runs, fn runs at once (rather than waiting forever).
  void performSync(const std::function<void()>& fn);

  // True on the thread that is running this loop right now.
  [[nodiscard]] bool isCurrent() const;

  // The underlying Asio context, for sources of this library.
  [[nodiscard]] asio::io_context& context();

 private:
  std::unique_ptr<asio::io_context> io_;
  std::atomic<std::thread::id> runner_{};
  std::atomic<bool> stopRequested_{false};
};

// A timer on a run loop. Fires once after `delay`, or every `interval` when
// repeating (deadlines are absolute, so lateness does not add up). Stops when
// cancelled or destroyed.
class Timer {
 public:
  using Duration = std::chrono::steady_clock::duration;

  Timer(RunLoop& loop, Duration delay, std::function<void()> fn);
  Timer(RunLoop& loop, Duration delay, Duration interval, std::function<void()> fn);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void cancel();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// POSIX signals delivered on a run loop: the callback runs on the loop's
// thread, between two other callbacks, with the signal number. While the
// source lives the signals do not take their default action.
class SignalSource {
 public:
  SignalSource(RunLoop& loop, std::initializer_list<int> signals, std::function<void(int)> fn);
  ~SignalSource();
  SignalSource(const SignalSource&) = delete;
  SignalSource& operator=(const SignalSource&) = delete;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Calls back on a run loop whenever a descriptor is readable; the callback
// reads until the descriptor would block. The descriptor stays the caller's:
// it is not closed here, and it must outlive the source.
class ReadableSource {
 public:
  ReadableSource(RunLoop& loop, int fd, std::function<void()> fn);
  ~ReadableSource();
  ReadableSource(const ReadableSource&) = delete;
  ReadableSource& operator=(const ReadableSource&) = delete;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace znt
