#include "output_writer.h"

namespace znt::recorder {

OutputWriter::OutputWriter(std::FILE* out, RunLoop& producer)
    : out_(out), producer_(producer), queue_(kOutputQueueLabel) {}

OutputWriter::~OutputWriter() {
  write({}, true);
  *alive_ = false;
}

void OutputWriter::write(std::string_view text, bool wait) {
  batch_.append(text);
  if (wait) {
    handOver(true);
    return;
  }
  if (!endPosted_) {
    endPosted_ = true;
    producer_.post([this, alive = alive_] {
      if (*alive) endBatch();
    });
  }
}

void OutputWriter::endBatch() {
  endPosted_ = false;
  if (!batch_.empty()) handOver(false);
}

void OutputWriter::handOver(bool wait) {
  bool queueJob = false;
  {
    std::lock_guard lock(mutex_);
    if (gathered_.empty()) {
      gathered_.swap(batch_);  // no copy, and batch_ keeps a buffer to reuse
    } else {
      gathered_.append(batch_);
    }
    if (!wait && !jobQueued_) queueJob = jobQueued_ = true;
  }
  batch_.clear();
  if (wait) {
    queue_.sync([this] { writeGathered(); });
  } else if (queueJob) {
    queue_.async([this] { writeGathered(); });
  }
}

void OutputWriter::writeGathered() {
  writing_.clear();
  {
    std::lock_guard lock(mutex_);
    writing_.swap(gathered_);
    jobQueued_ = false;
  }
  if (!writing_.empty()) std::fwrite(writing_.data(), 1, writing_.size(), out_);
  std::fflush(out_);
}

}  // namespace znt::recorder
