// The recorder's output writer: every write to the script goes through one
// serial queue, so lines never interleave and a waiting write returns only
// once everything written before it is out.
//
//   write(text, false)   adds the text to the current batch and returns at
//                        once (event lines)
//   write(text, true)    hands the batch and the text to the queue and waits
//                        until they, and everything before them, are written
//                        and flushed (head, tail)
//
// A batch is what the producer writes in one turn of its run loop (the main
// run loop: the HID events delivered together): the first line of a batch
// posts its hand-over to that loop, which runs once the callbacks at hand are
// done. So a burst of events costs one hand-over, one job and one write,
// rather than one per event, while nothing waits in a buffer once the
// producer's loop is idle. Batches handed over while the queue is busy are
// gathered and written by the next job in one go, then flushed; the order is
// always the order of the calls. Write errors are ignored (the script's reader
// sees a short file).
//
// write() is called from one thread, the one that runs the producer's loop
// (the recorder's main thread).

#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "znt/foundation/dispatch_queue.h"
#include "znt/foundation/run_loop.h"

namespace znt::recorder {

inline constexpr char kOutputQueueLabel[] = "ch.zenta.queue.hidrecorder.output";

class OutputWriter {
 public:
  // Writes to `out`, which must outlive the writer; batches end on `producer`.
  explicit OutputWriter(std::FILE* out, RunLoop& producer = RunLoop::main());
  // Writes what is still queued, then stops the queue.
  ~OutputWriter();
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  void write(std::string_view text, bool wait);

 private:
  void endBatch();            // on the producer's loop
  void handOver(bool wait);   // the batch to the queue
  void writeGathered();       // on the queue

  std::FILE* out_;
  RunLoop& producer_;
  std::string batch_;                  // the producer's lines not yet handed over
  bool endPosted_ = false;             // endBatch is posted to the producer's loop
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for a posted endBatch
  std::mutex mutex_;
  std::string gathered_;    // batches not yet taken by a job, in call order
  bool jobQueued_ = false;  // a job will take gathered_
  std::string writing_;     // the queue's own buffer, kept to reuse its memory
  DispatchQueue queue_;     // last, so that it stops before the rest goes
};

}  // namespace znt::recorder
