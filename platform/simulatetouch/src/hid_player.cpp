#include "hid_player.h"

#include <cstdio>
#include <string>

#include "znt/foundation/mach_time.h"

namespace znt {

HIDPlayer::~HIDPlayer() { finish(); }

void HIDPlayer::play(std::vector<Timed> events) {
  const Clock::time_point now = Clock::now();
  std::unique_lock lock(mutex_);
  for (Timed& timed : events) {
    const auto offset = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(timed.offset > 0 ? timed.offset : 0.0));
    queue_.push(Scheduled{now + offset, handedOver_++, std::move(timed.event)});
  }
  postDue(Clock::now());
  if (queue_.empty()) return;
  if (!thread_.joinable()) {
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
  }
  lock.unlock();
  wake_.notify_one();
}

void HIDPlayer::postDue(Clock::time_point due) {
  while (!queue_.empty() && queue_.top().due <= due) {
    const Scheduled next = queue_.top();
    queue_.pop();
    // Stamped as it is posted; the children share the parent's stamp.
    const std::uint64_t now = mach_absolute_time();
    next.event->setTimestamp(now);
    for (const auto& child : next.event->children()) child->setTimestamp(now);
    std::string error;
    if (iokit::postHIDEvent(*next.event, &error) < 0) {
      static bool warned = false;
      if (!warned) {
        warned = true;  // once per process, as the call log's file does
        std::fprintf(stderr, "simulatetouch: cannot post a HID event: %s\n", error.c_str());
      }
    }
  }
}

void HIDPlayer::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_ || !queue_.empty()) {
    if (queue_.empty()) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      continue;
    }
    const Clock::time_point due = queue_.top().due;
    if (wake_.wait_until(lock, due, [this, due] { return queue_.empty() || queue_.top().due < due; })) continue;
    postDue(Clock::now());
  }
}

void HIDPlayer::finish() {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) return;
  // What is not due within the limit is dropped: a process that ends must
  // not hang on a release scheduled far ahead.
  const Clock::time_point limit = Clock::now() + kFinishLimit;
  Queue kept;
  while (!queue_.empty()) {
    if (queue_.top().due <= limit) kept.push(queue_.top());
    queue_.pop();
  }
  queue_ = std::move(kept);
  stopping_ = true;
  lock.unlock();
  wake_.notify_one();
  thread_.join();
}

void HIDPlayer::discard() {
  std::lock_guard lock(mutex_);
  queue_ = Queue();
}

std::size_t HIDPlayer::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace znt
