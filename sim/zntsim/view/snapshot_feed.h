// The running SpringBoard's screen snapshot, followed for the browser view.
//
// SpringBoard's model has no change notification of its own: a view is its
// state, changed in place by whichever library holds it, through setters all
// over the UIKit model. So the feed asks SpringBoard for its snapshot every
// `interval` (5 ms in the view) and keeps it when its text differs from the
// last one, under a new version number; readers wait for a version newer
// than theirs. It asks only while someone watches: with no page open it costs
// nothing. Measured by bench/bench_view.cpp (release build, loaded two-core
// machine): a snapshot request takes about 100 µs, most of it the connection
// (a bare ping takes 60 µs); a log line reaches the page in 5 ms at the
// median and 10.5 ms at the 99th percentile; a page watching a screen that
// does not change costs the view about 3% of a core and SpringBoard about 4%.
// A change counter kept by the model would save that, at the price of
// touching every setter of the model; the poll needs nothing of SpringBoard
// but the snapshot it already serves.
//
// While SpringBoard does not answer, the feed says so (the frame's error)
// and asks again every `retryInterval`.

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace znt::sim::view {

class SnapshotFeed {
 public:
  struct Frame {
    std::uint64_t version = 0;
    // The snapshot as compact JSON; empty when SpringBoard did not answer.
    std::string snapshot;
    // Why there is no snapshot.
    std::string error;
  };

  SnapshotFeed(std::chrono::steady_clock::duration interval, std::chrono::steady_clock::duration retryInterval);
  // Closes the feed and waits for its thread.
  ~SnapshotFeed();
  SnapshotFeed(const SnapshotFeed&) = delete;
  SnapshotFeed& operator=(const SnapshotFeed&) = delete;

  // Holds the feed running while it lives.
  class Watch {
   public:
    explicit Watch(SnapshotFeed& feed);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    SnapshotFeed& feed_;
  };

  // The first frame newer than version `seen`, once there is one; nullopt
  // when none came before the deadline or the feed was closed.
  [[nodiscard]] std::optional<Frame> next(std::uint64_t seen, std::chrono::steady_clock::time_point deadline);
  // Wakes every reader with nothing and stops asking.
  void close();
  [[nodiscard]] bool closed() const;

 private:
  void run();
  void publish(std::string snapshot, std::string error);

  const std::chrono::steady_clock::duration interval_;
  const std::chrono::steady_clock::duration retryInterval_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;   // a new frame, or closed
  std::condition_variable watched_;   // a watcher came, or closed
  int watchers_ = 0;
  bool closed_ = false;
  Frame frame_;
  std::thread thread_;
};

}  // namespace znt::sim::view
