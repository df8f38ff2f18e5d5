// The recorder's output writer: every write to the script goes through one
// serial queue, so lines never interleave and a waiting write returns only
// once everything written before it is out.
//
//   write(text, false)   queues the text and returns at once (event lines)
//   write(text, true)    queues the text and waits until it, and everything
//                        queued before it, is written and flushed (head, tail)
//
// Texts written while the queue is busy are gathered and written by the next
// job in one go, then flushed: the order is the order of the calls, nothing
// waits in a buffer once the queue is idle, and a burst of events costs one
// write per burst rather than one per line. Write errors are ignored (the
// script's reader sees a short file).

#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "znt/foundation/dispatch_queue.h"

namespace znt::recorder {

inline constexpr char kOutputQueueLabel[] = "ch.zenta.queue.hidrecorder.output";

class OutputWriter {
 public:
  // Writes to `out`, which must outlive the writer.
  explicit OutputWriter(std::FILE* out);
  // Writes what is still queued, then stops the queue.
  ~OutputWriter();
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  void write(std::string_view text, bool wait);

 private:
  void writeGathered();  // on the queue

  std::FILE* out_;
  std::mutex mutex_;
  std::string gathered_;    // texts not yet taken by a job, in call order
  bool jobQueued_ = false;  // a job will take gathered_
  std::string writing_;     // the queue's own buffer, kept to reuse its memory
  DispatchQueue queue_;     // last, so that it stops before the rest goes
};

}  // namespace znt::recorder
