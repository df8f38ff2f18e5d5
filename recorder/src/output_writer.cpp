#include "output_writer.h"

namespace znt::recorder {

OutputWriter::OutputWriter(std::FILE* out) : out_(out), queue_(kOutputQueueLabel) {}

OutputWriter::~OutputWriter() { write({}, true); }

void OutputWriter::write(std::string_view text, bool wait) {
  bool queueJob = false;
  {
    std::lock_guard lock(mutex_);
    gathered_.append(text);
    if (!wait && !jobQueued_) queueJob = jobQueued_ = true;
  }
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
