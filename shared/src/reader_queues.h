// The runner's two serial reader queues: one reader thread per output stream.
//
// Each reader drains its stream into its own buffer until the stream ends
// (end of file, or a read or poll error) and then reports that it ended. The
// caller waits for both, with or without a deadline, and reads the buffers
// only after both readers have finished.
//
// A queue is a plain thread here: a serial queue with a single job (reading
// one stream from start to end) is exactly one thread, and it keeps the
// runner free of any event library. The thread carries the queue's name,
// cut to the system's 15 characters, and currentReaderQueueName() gives the
// full name on it.
//
// Shutting down (only for readers made shut-down-able) abandons what is still
// pending, joins both threads and closes both descriptors, started readers or
// not: after shutDown() the read ends are closed, exactly once, and the
// caller must not close them again. Without a shutdown the descriptors stay
// open for the caller.

#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace znt::internal {

struct ReaderQueueName {
  const char* full;    // "ch.zenta.queue.shell.run.data.stdout"
  const char* thread;  // at most 15 characters
};

class ReaderQueues {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts one reader per descriptor: [0] standard output, [1] standard error.
  // A reader that cannot be started (no thread, no shutdown event) does not
  // read its stream and is not waited for.
  ReaderQueues(const std::array<ReaderQueueName, 2>& names, const std::array<int, 2>& descriptors,
               bool canShutDown);
  // Joins readers still running; without a shutdown that waits for their
  // streams to end.
  ~ReaderQueues();
  ReaderQueues(const ReaderQueues&) = delete;
  ReaderQueues& operator=(const ReaderQueues&) = delete;

  // Waits until every started reader has ended its stream.
  void waitUntilEnded();
  // The same, until the deadline at most; true when they all ended.
  [[nodiscard]] bool waitUntilEnded(Clock::time_point deadline);

  // Shuts both readers down at once and closes both descriptors.
  void shutDown();

  // What a stream delivered. Only after waitUntilEnded() or shutDown().
  [[nodiscard]] std::string takeBuffer(int stream);

 private:
  struct Reader {
    ReaderQueueName name{};
    int descriptor = -1;
    std::string buffer;
    std::thread thread;
  };

  void drain(Reader& reader);
  void joinAll();

  std::array<Reader, 2> readers_;
  int shutDownEvent_ = -1;  // eventfd that wakes the readers' polls
  std::atomic<bool> shuttingDown_{false};  // seen by readers that never need to poll
  std::mutex mutex_;
  std::condition_variable ended_;
  int running_ = 0;  // readers whose stream has not ended; guarded by mutex_
};

}  // namespace znt::internal
