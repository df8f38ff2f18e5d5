#include "znt/foundation/dispatch_queue.h"

#include <pthread.h>

namespace znt {

DispatchQueue::DispatchQueue(std::string label)
    : label_(std::move(label)), ownLoop_(std::make_unique<RunLoop>()), loop_(ownLoop_.get()) {
  worker_ = std::thread([this] {
    // The kernel keeps 15 characters of a thread name.
    ::pthread_setname_np(::pthread_self(), label_.substr(label_.size() > 15 ? label_.size() - 15 : 0).c_str());
    loop_->run();
  });
}

DispatchQueue::DispatchQueue(MainTag, RunLoop& loop) : label_("com.apple.main-thread"), loop_(&loop) {}

DispatchQueue::~DispatchQueue() {
  if (!ownLoop_) return;
  // The stop is queued behind every job already queued, so they all run.
  loop_->post([loop = loop_] { loop->stop(); });
  worker_.join();
}

DispatchQueue& DispatchQueue::main() {
  static DispatchQueue* const queue = new DispatchQueue(MainTag{}, RunLoop::main());
  return *queue;
}

void DispatchQueue::async(std::function<void()> fn) {
  pending_.fetch_add(1, std::memory_order_acq_rel);
  loop_->post([this, fn = std::move(fn)] {
    pending_.fetch_sub(1, std::memory_order_acq_rel);
    fn();
  });
}

void DispatchQueue::sync(const std::function<void()>& fn) { loop_->performSync(fn); }

}  // namespace znt
