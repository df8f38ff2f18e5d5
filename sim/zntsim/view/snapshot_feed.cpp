#include "snapshot_feed.h"

#include "screen_protocol.h"

namespace znt::sim::view {

SnapshotFeed::SnapshotFeed(std::chrono::steady_clock::duration interval,
                           std::chrono::steady_clock::duration retryInterval)
    : interval_(interval), retryInterval_(retryInterval), thread_([this] { run(); }) {}

SnapshotFeed::~SnapshotFeed() {
  close();
  thread_.join();
}

SnapshotFeed::Watch::Watch(SnapshotFeed& feed) : feed_(feed) {
  const std::lock_guard lock(feed_.mutex_);
  if (++feed_.watchers_ == 1) feed_.watched_.notify_all();
}

SnapshotFeed::Watch::~Watch() {
  const std::lock_guard lock(feed_.mutex_);
  --feed_.watchers_;
}

std::optional<SnapshotFeed::Frame> SnapshotFeed::next(std::uint64_t seen,
                                                      std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline, [&] { return closed_ || frame_.version > seen; });
  if (closed_ || frame_.version <= seen) return std::nullopt;
  return frame_;
}

void SnapshotFeed::close() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
  watched_.notify_all();
}

bool SnapshotFeed::closed() const {
  const std::lock_guard lock(mutex_);
  return closed_;
}

void SnapshotFeed::publish(std::string snapshot, std::string error) {
  const std::lock_guard lock(mutex_);
  // A frame like the last one is no news: readers wait for a change.
  if (frame_.version != 0 && frame_.snapshot == snapshot && frame_.error == error) return;
  frame_.snapshot = std::move(snapshot);
  frame_.error = std::move(error);
  ++frame_.version;
  changed_.notify_all();
}

void SnapshotFeed::run() {
  const Value request = Dictionary{{"request", "snapshot"}};
  // Asks are scheduled against absolute times, so the time an ask takes does
  // not stretch the interval.
  auto due = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      watched_.wait(lock, [&] { return closed_ || watchers_ > 0; });
      if (closed_) return;
      if (changed_.wait_until(lock, due, [&] { return closed_; })) return;
    }
    std::string error;
    auto snapshot = springboard::requestSpringBoardText(request, &error);
    const auto now = std::chrono::steady_clock::now();
    due = std::max(due + (snapshot ? interval_ : retryInterval_), now);
    if (snapshot) {
      publish(std::move(*snapshot), {});
    } else {
      publish({}, std::move(error));
    }
  }
}

}  // namespace znt::sim::view
