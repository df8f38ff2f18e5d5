// Dispatch queues: serial work queues on run loops.
//
// A queue runs its jobs one at a time, in the order they were queued. The main
// queue runs them on the main run loop (so on the main thread, between other
// callbacks of that loop); every other queue owns a worker thread that runs a
// run loop of its own, so timers and sources can be put on a queue too
// (`runLoop()`).
//
//   DispatchQueue::main()     the main queue, made on first use, never destroyed
//   DispatchQueue("label")    a serial queue with its own worker thread
//   async(fn)                 queue fn and return
//   sync(fn)                  queue fn and wait until it (and so every job
//                             queued before it) has run
//
// Unlike the platform's queues, sync() called from a job of the same queue
// runs the function at once instead of dead-locking. sync() on the main queue
// from another thread waits until the main thread runs the main run loop.
//
// Destroying a serial queue runs the jobs already queued, then joins its
// thread. Nothing may queue onto it once its destruction has begun.

#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "znt/foundation/run_loop.h"

namespace znt {

class DispatchQueue {
 public:
  // A serial queue with its own worker thread.
  explicit DispatchQueue(std::string label);
  ~DispatchQueue();
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  // The main queue, on RunLoop::main().
  [[nodiscard]] static DispatchQueue& main();

  void async(std::function<void()> fn);
  void sync(const std::function<void()>& fn);

  // Jobs queued with async() that have not started yet. A job can ask it to
  // learn whether more work follows it (for example to flush once per batch).
  [[nodiscard]] std::size_t pendingJobs() const { return pending_.load(std::memory_order_acquire); }

  [[nodiscard]] const std::string& label() const { return label_; }
  // The run loop the jobs run on.
  [[nodiscard]] RunLoop& runLoop() { return *loop_; }
  // True inside a job of this queue.
  [[nodiscard]] bool isCurrent() const { return loop_->isCurrent(); }

 private:
  struct MainTag {};
  DispatchQueue(MainTag, RunLoop& loop);

  std::string label_;
  std::unique_ptr<RunLoop> ownLoop_;  // serial queues only
  RunLoop* loop_;
  std::thread worker_;                // serial queues only
  std::atomic<std::size_t> pending_{0};
};

}  // namespace znt
