// The running SpringBoard's screen snapshot, followed for the browser view.
//
// SpringBoard's model has no change notification of its own: a view is its
// state, changed in place by whatever library holds it. So the feed asks
// SpringBoard for its snapshot every `interval` (5 ms in the view) and keeps
// it when its text differs from the last one, under a new version number;
// readers wait for a version newer than theirs. It asks only while someone
// watches: with no page open, it costs nothing. A snapshot request costs a
// connection and about 50 µs of SpringBoard's main thread in a release build
// (bench/bench_view.cpp prints it), so 200 requests a second while a page is
// open are about 1% of a core, and a change reaches the page within an
// interval and a push.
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
