#include "hid_player.h"

#include <cstdio>
#include <string>

#include "znt/foundation/mach_time.h"

namespace znt {

HIDPlayer::~HIDPlayer() { finish(); }

void HIDPlayer::play(std::vector<Timed> events) {
  const Clock::time_point now = Clock::now();
  bool wake = false;
  bool postNow = false;  // something is due: posted before returning
  {
    std::lock_guard lock(mutex_);
    const auto earliest = queue_.empty() ? Clock::time_point::max() : queue_.top().due;
    bool later = false;  // anything the caller does not post itself below
    for (Timed& timed : events) {
      later = later || timed.offset > 0;
      const auto offset = std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(timed.offset > 0 ? timed.offset : 0.0));
      queue_.push(Scheduled{now + offset, handedOver_++, std::move(timed.event)});
    }
    postNow = !queue_.empty() && queue_.top().due <= now;
    wake = later && queue_.top().due < earliest;
    if (wake && !thread_.joinable()) {
      stopping_ = false;
      thread_ = std::thread([this] { run(); });
    }
  }
  if (postNow) postDue(Clock::now());
  if (wake) wake_.notify_one();
}

void HIDPlayer::postDue(Clock::time_point due) {
  std::lock_guard posting(postMutex_);
  std::vector<Scheduled> ready;
  {
    std::lock_guard lock(mutex_);
    while (!queue_.empty() && queue_.top().due <= due) {
      ready.push_back(queue_.top());
      queue_.pop();
    }
    posting_ = ready.size();
  }
  for (const Scheduled& next : ready) {
    next.event->setTimestampOfAll(mach_absolute_time());  // stamped as it is posted
    std::string error;
    if (iokit::postHIDEvent(*next.event, &error) < 0) {
      static bool warned = false;
      if (!warned) {
        warned = true;  // once per process, as the call log's file does
        std::fprintf(stderr, "simulatetouch: cannot post a HID event: %s\n", error.c_str());
      }
    }
  }
  if (!ready.empty()) {
    std::lock_guard lock(mutex_);
    posting_ = 0;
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
    lock.unlock();
    postDue(Clock::now());
    lock.lock();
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
  return queue_.size() + posting_;
}

}  // namespace znt
