#include "znt/foundation/run_loop.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <future>
#include <optional>

namespace znt {

// ---- RunLoop ----------------------------------------------------------------

namespace {
// Keeps a loop's run() going while it has nothing to do.
using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;
}  // namespace

RunLoop::RunLoop() : io_(std::make_unique<asio::io_context>(1)) {}

RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main() {
  static RunLoop* const loop = new RunLoop();  // never destroyed: see the header
  return *loop;
}

void RunLoop::run() {
  io_->restart();
  // A stop that came before run() is used up here; one that comes after the
  // restart above stops the context itself.
  if (stopRequested_.exchange(false)) return;
  WorkGuard guard(io_->get_executor());
  runner_ = std::this_thread::get_id();
  io_->run();
  runner_ = std::thread::id();
  stopRequested_ = false;
}

bool RunLoop::runFor(std::chrono::steady_clock::duration limit) {
  io_->restart();
  if (stopRequested_.exchange(false)) return true;
  WorkGuard guard(io_->get_executor());
  // A nested run hands the loop back to the run around it.
  const std::thread::id outer = runner_.exchange(std::this_thread::get_id());
  io_->run_for(limit);
  runner_ = outer;
  return stopRequested_.exchange(false);
}

RunLoop::RunResult RunLoop::runOneFor(std::chrono::steady_clock::duration limit) {
  if (stopRequested_.load()) return RunResult::Stopped;
  io_->restart();
  WorkGuard guard(io_->get_executor());
  const std::thread::id outer = runner_.exchange(std::this_thread::get_id());
  const std::size_t handled = io_->run_one_for(limit);
  runner_ = outer;
  if (handled > 0) return RunResult::HandledSource;
  return stopRequested_.load() ? RunResult::Stopped : RunResult::TimedOut;
}

void RunLoop::stop() {
  stopRequested_ = true;
  io_->stop();
}

void RunLoop::post(std::function<void()> fn) { asio::post(*io_, std::move(fn)); }

void RunLoop::performSync(const std::function<void()>& fn) {
  if (isCurrent()) {
    fn();
    return;
  }
  std::promise<void> done;
  asio::post(*io_, [&] {
    try {
      fn();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  done.get_future().get();
}

bool RunLoop::isCurrent() const { return runner_.load() == std::this_thread::get_id(); }

asio::io_context& RunLoop::context() { return *io_; }

// ---- Timer ------------------------------------------------------------------

struct Timer::State : std::enable_shared_from_this<Timer::State> {
  State(RunLoop& loop, Duration interval, std::function<void()> fn)
      : timer(loop.context()), interval(interval), fn(std::move(fn)) {}

  void arm(std::chrono::steady_clock::time_point deadline) {
    timer.expires_at(deadline);
    timer.async_wait([self = shared_from_this(), deadline](const std::error_code& error) {
      if (error || self->cancelled) return;
      // Re-armed before the callback, so that the callback may cancel.
      if (self->interval > Duration::zero()) self->arm(deadline + self->interval);
      self->fn();
    });
  }

  asio::steady_timer timer;
  Duration interval;
  std::function<void()> fn;
  bool cancelled = false;
};

Timer::Timer(RunLoop& loop, Duration delay, std::function<void()> fn)
    : Timer(loop, delay, Duration::zero(), std::move(fn)) {}

Timer::Timer(RunLoop& loop, Duration delay, Duration interval, std::function<void()> fn)
    : state_(std::make_shared<State>(loop, interval, std::move(fn))) {
  state_->arm(std::chrono::steady_clock::now() + delay);
}

Timer::~Timer() { cancel(); }

void Timer::cancel() {
  state_->cancelled = true;
  state_->timer.cancel();
}

// ---- SignalSource -----------------------------------------------------------

struct SignalSource::State : std::enable_shared_from_this<SignalSource::State> {
  State(RunLoop& loop, std::function<void(int)> fn) : set(loop.context()), fn(std::move(fn)) {}

  void arm() {
    set.async_wait([self = shared_from_this()](const std::error_code& error, int signal) {
      if (error || self->cancelled) return;
      self->arm();
      self->fn(signal);
    });
  }

  asio::signal_set set;
  std::function<void(int)> fn;
  bool cancelled = false;
};

SignalSource::SignalSource(RunLoop& loop, std::initializer_list<int> signals, std::function<void(int)> fn)
    : state_(std::make_shared<State>(loop, std::move(fn))) {
  for (int signal : signals) state_->set.add(signal);
  state_->arm();
}

SignalSource::~SignalSource() {
  state_->cancelled = true;
  std::error_code ignored;
  state_->set.cancel(ignored);
  state_->set.clear(ignored);  // gives the signals back their default action now
}

// ---- ReadableSource ---------------------------------------------------------

struct ReadableSource::State : std::enable_shared_from_this<ReadableSource::State> {
  State(RunLoop& loop, int fd, std::function<void()> fn) : descriptor(loop.context(), fd), fn(std::move(fn)) {}

  void arm() {
    descriptor.async_wait(asio::posix::descriptor_base::wait_read, [self = shared_from_this()](const std::error_code& error) {
      if (error || self->cancelled) return;
      self->fn();  // may destroy the source
      if (!self->cancelled) self->arm();
    });
  }

  asio::posix::stream_descriptor descriptor;
  std::function<void()> fn;
  bool cancelled = false;
};

ReadableSource::ReadableSource(RunLoop& loop, int fd, std::function<void()> fn)
    : state_(std::make_shared<State>(loop, fd, std::move(fn))) {
  state_->arm();
}

ReadableSource::~ReadableSource() {
  state_->cancelled = true;
  std::error_code ignored;
  state_->descriptor.cancel(ignored);
  (void)state_->descriptor.release();  // the descriptor stays the caller's
}

}  // namespace znt
